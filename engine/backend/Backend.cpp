#include "engine/backend/Backend.h"

#include "engine/gfx/Images.h"

namespace engine {

Backend::~Backend() {
    // The painter draws into the surface and goes first.
    painter_.reset();
    surface_.reset();
}

kf::Status Backend::CreateTarget(PixelSize size) {
    auto surface = CreateTargetSurface(size);
    if (!surface) {
        return kf::Error{surface.error()};
    }
    auto painter = Painter::Create(surface.value().get());
    if (!painter) {
        return kf::Error{painter.error()};
    }
    size_ = size;
    surface_ = std::move(surface).value();
    painter_ = std::move(painter).value();
    return kf::Status::Ok();
}

Painter& Backend::BeginDraw() {
    painter_->BeginFrame();
    return *painter_;
}

kf::Status Backend::SaveScreenshot(const std::string& path) {
    painter_->Flush();
    return SavePng(surface_.get(), path);
}

}  // namespace engine
