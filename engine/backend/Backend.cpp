#include "engine/backend/Backend.h"

#include "engine/gfx/Images.h"

namespace engine {

Backend::~Backend() {
    // The painter draws into the surface and goes first.
    painter_.reset();
    surface_.reset();
}

common::Status Backend::CreateTarget(PixelSize size) {
    auto surface = CreateTargetSurface(size);
    if (!surface) {
        return common::Error{surface.error()};
    }
    auto painter = Painter::Create(surface.value().get());
    if (!painter) {
        return common::Error{painter.error()};
    }
    size_ = size;
    surface_ = std::move(surface).value();
    painter_ = std::move(painter).value();
    return common::Status::Ok();
}

Painter& Backend::BeginDraw() {
    painter_->BeginFrame();
    return *painter_;
}

common::Status Backend::SaveScreenshot(const std::string& path) {
    painter_->Flush();
    return SavePng(surface_.get(), path);
}

}  // namespace engine
