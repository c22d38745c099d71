#pragma once
// Reports the openings of addresses that fail after the opener returned (a browser program that
// started and gave up), as OpenAddress reports a refusal. Once per frame it collects them, and
// while one is still under way it keeps a resting window stepping now and then, so the report
// comes within a fraction of a second. Put on the controller's object by the scene builder. Main
// thread only.
#include "engine/core/Component.h"

namespace platform {
class UrlOpener;
}

namespace kf {

class Log;
class Notice;

class UrlOpenerPump final : public engine::Component {
public:
    // How often a resting window looks at an opening under way, in real seconds.
    static constexpr double kPollSeconds = 0.25;

    platform::UrlOpener* opener = nullptr;  // set by the builder
    Log* log = nullptr;
    Notice* notice = nullptr;  // also names the page there (under a message still showing)

protected:
    void Update() override;
};

}  // namespace kf
