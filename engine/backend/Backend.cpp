/*
 * Holds the off-screen surface and its painter as a pair for the concrete back ends. CreateTarget
 * must succeed once before anything is drawn or saved, because the other methods use the painter
 * without a check.
 */
#include "engine/backend/Backend.h"

#include "engine/gfx/Images.h"

namespace engine {

Backend::~Backend() {
    // The painter draws into the surface and goes first.
    painter_.reset();
    surface_.reset();
}

// Both new objects are made before a member changes, so on failure the old surface, painter and
// size stay in use.
common::Status Backend::CreateTarget(PixelSize size) {
    ASSIGN_OR_RETURN(auto surface, CreateTargetSurface(size));
    ASSIGN_OR_RETURN(auto painter, Painter::Create(surface.get()));
    size_ = size;
    surface_ = std::move(surface);
    painter_ = std::move(painter);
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
