/*
 * Serves events from a queue in memory: PollEvents hands over all that were queued and leaves the
 * queue empty, and WaitForEvent tells at once whether any are there. Present flushes the painter
 * and counts the call.
 */
#include "engine/backend/HeadlessBackend.h"

namespace engine {

common::Result<std::unique_ptr<HeadlessBackend>> HeadlessBackend::Create(const BackendSettings& settings) {
    std::unique_ptr<HeadlessBackend> backend{new HeadlessBackend()};
    RETURN_IF_ERROR(backend->CreateTarget(settings.size));
    return backend;
}

std::vector<BackendEvent> HeadlessBackend::PollEvents() {
    return std::exchange(queued_, {});
}

void HeadlessBackend::Present() {
    GetPainter().Flush();
    ++presentCount_;
}

bool HeadlessBackend::WaitForEvent(double /*seconds*/) {
    return !queued_.empty();
}

void HeadlessBackend::Queue(BackendEvent event) {
    queued_.push_back(std::move(event));
}

}  // namespace engine
