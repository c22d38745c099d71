#pragma once
// The fixed texts the app controller puts in front of the user: the consent request, the welcome
// text, the notice of what changed in this version, the save-file dialogs, the
// new-code announcement and the alerts captions.
// They are part of the product, so they live here rather than in the scene settings.
#include <string_view>

namespace kf::texts {

inline constexpr std::string_view kTermsTitle = "We've updated our Terms";
inline constexpr std::string_view kTermsBody =
    "To use Keyfinch: BL3 (Free), you need to confirm that you agree to our Terms of Service and you have "
    "read our Privacy Policy\n\n<color=blue><u><link=\"TermsOfService\">Terms of Service</link>\n\n"
    "<link=\"PrivacyPolicy\">Privacy Policy</link></color></u>";
inline constexpr std::string_view kTermsButton = "Accept";

inline constexpr std::string_view kWelcomeTitle = "Welcome!";
inline constexpr std::string_view kWelcomeBody =
    "Our app is not affiliated with Gearbox Software, 2K Games, SHiFT, or Borderlands. \n\nWe only provide a "
    "platform for you to keep track of your codes and receive alerts. \n\nWe don't control the content or "
    "the "
    "frequency of the codes that we find.\n\nFor your convenience we provide a link to the official SHiFT "
    "website where you can redeem codes using your own SHiFT account.\n\nThis external website is not "
    "affiliated with us and we don't have any control over any content, accounts or services which they may "
    "provide.";
inline constexpr std::string_view kWelcomeButton = "I UNDERSTAND";

inline constexpr std::string_view kUpdatedTitle = "Application Updated!";
inline constexpr std::string_view kUpdatedBody =
    "* Updated for Android 12 *\n* Support for the latest devices *\n* Reduced frequency of ads *\n";

inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kUnableToSaveTitle = "Unable to save";
inline constexpr std::string_view kUnreadableSaveTitle = "Save file can't be read.";

inline constexpr std::string_view kAlertsOnStatus = "ON!";
inline constexpr std::string_view kAlertsOffStatus = "OFF!";
inline constexpr std::string_view kDisableAlerts = "DISABLE ALERTS";
inline constexpr std::string_view kEnableAlerts = "ENABLE ALERTS";

inline constexpr std::string_view kNewCodeTitle = "New Code Alert!";
inline constexpr std::string_view kNewCodeBody = "\n\nA new code has been found!\n";  // after the code
inline constexpr std::string_view kNewCodeButton = "REDEEM NOW!";

inline constexpr std::string_view kErrorSavingLog = "Error saving:\n";
inline constexpr std::string_view kJsonOverwriteLog = "Couldn't perform jsonOverwrite\n";
inline constexpr std::string_view kDataClearedLog = "All saved data cleared";

inline constexpr int kDialogHeight = 1280;
inline constexpr int kWelcomeDialogHeight = 2000;

// After the product name in the window title of an administrator's installation.
inline constexpr std::string_view kAdministratorSuffix = " - Administrator";

}  // namespace kf::texts
