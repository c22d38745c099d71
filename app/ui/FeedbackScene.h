#pragma once
// Builds the rating panel into the screen: a dimmed full-screen root in front of everything built
// before it, the panel with its title, five star buttons, the submit and cancel buttons and the
// thank-you text, and the FeedbackManager and StarPanel on `host` with every reference set. Main
// thread only, while the scene is built.
namespace engine {
class GameObject;
}

namespace platform {
class UrlOpener;
}

namespace kf {

class FeedbackHost;
class FeedbackManager;
class Log;
struct SavedData;
struct SceneSettings;

namespace rating_paths {
inline constexpr const char* kToggle = "Canvas/RatingToggle";
inline constexpr const char* kPanel = "Canvas/RatingToggle/Panel";
inline constexpr const char* kStars = "Canvas/RatingToggle/Panel/Stars";
inline constexpr const char* kThankYou = "Canvas/RatingToggle/Panel/ThankYouText";
}  // namespace rating_paths

struct FeedbackParts {
    FeedbackHost* host = nullptr;
    SavedData* savedData = nullptr;
    Log* log = nullptr;
    platform::UrlOpener* urlOpener = nullptr;
};

FeedbackManager& BuildRatingPanel(engine::GameObject& canvas, engine::GameObject& host,
                                  const SceneSettings& settings, const FeedbackParts& parts);

}  // namespace kf
