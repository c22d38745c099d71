#pragma once
// The app's modal message box as its callers see it: a title, a body and one or two buttons.
// A button's action decides whether the dialog closes: it calls Hide() itself. Main thread only.
#include <functional>
#include <optional>
#include <string>

namespace kf {

class Alert {
public:
    virtual ~Alert() = default;
    // Starts the hide animation; the dialog destroys itself when it ends. Ignored while one of its
    // own show or hide animations runs.
    virtual void Hide() = 0;
};

struct AlertButton {
    std::string text;
    std::function<void(Alert&)> action;  // runs on click; call Alert::Hide() to close
};

struct AlertContent {
    std::string title;
    std::string body;  // rich text: colour, underline, strikethrough and link tags
    // The body is shown as written, its tags not read: for text the app did not write (a
    // service's refusal may quote what a user typed), so it cannot colour or add a link.
    bool plainBody = false;
    AlertButton ok;  // the single button, or the "yes" button of a two-button dialog
    std::optional<AlertButton> no;
    int height = 1280;  // panel height in canvas units
};

// Creates a dialog per message from the scene's alert template and shows it.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // nullptr when the dialog was suppressed because one with the same title is still animating;
    // the suppressed instance is already gone, so the caller must not wait on it.
    virtual Alert* ShowAlert(AlertContent content) = 0;
};

}  // namespace kf
