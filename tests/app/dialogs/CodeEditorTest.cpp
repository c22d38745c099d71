// The administrator's code editor on the real screen: which texts each field takes (its colour and
// the Save button), what opening it on a code loads, the bodies Save sends, and the push dialog's
// topic choice.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "CodeFieldCases.h"
#include "CodeScreenFixture.h"
#include "app/dialogs/SendNotifications.h"
#include "app/screen/CodeListController.h"
#include "app/ui/ScreenColor.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using engine::InputField;

class CodeEditorTest : public CodeScreenFixture {
protected:
    // Admin mode and the push key go into the options before LaunchWithCodes, because that call
    // starts the app.
    void LaunchAsAdministrator() {
        options.environment.settings.appManager.adminMode = true;
        options.environment.config.pushServerKey = "push-key";
        LaunchWithCodes();
        ASSERT_TRUE(Controller().List().InAdminMode());
    }
    // The array is a copy, but its pointers lead to the dialog's own fields. Its order is that of
    // kGood and of FieldCase::field, so one index serves all three.
    std::array<InputField*, common::kCodeFieldCount> Fields() { return Dialog().fields; }
    // What the administrator typing does: the field's change event, then a frame.
    void Enter(InputField& field, const std::string& text) {
        field.SetText(text);
        Frames(1);
    }
    // Reads validity from the field's fill. A colour that is neither of the two configured ones
    // fails the test, where a plain comparison would let it pass as invalid; the check is
    // non-fatal, so the caller still gets false.
    bool ShowsValid(InputField& field) {
        const engine::Color color = field.GetGameObject().GetComponent<engine::Image>()->GetColor();
        const auto& settings = options.environment.settings.codeDialogBox;
        EXPECT_TRUE(color == ToEngineColor(settings.fieldValidColor) ||
                    color == ToEngineColor(settings.fieldInvalidColor));
        return color == ToEngineColor(settings.fieldValidColor);
    }
    bool EditorOpen() { return Dialog().adminDialogToggle->ActiveInHierarchy(); }
    bool SaveLive() { return Dialog().adminSaveButton->Interactable(); }
    bool DeleteLive() { return Dialog().adminDeleteButton->Interactable(); }
    // A button that is off shows it in its caption too, not only in its pale fill.
    bool CaptionDimmed(engine::Button& button) {
        const auto* caption = button.GetGameObject().GetComponentInChildren<engine::Label>();
        return caption->DrawColor() != caption->GetColor();
    }
    // Picks the requests that change codes out of the server's record. rfind with position 0 is a
    // prefix test, so both "/codes" and "/codes/17" match. The record is read anew at each call,
    // which lets FramesUntil poll it.
    std::vector<RecordedRequest> Writes() {
        std::vector<RecordedRequest> writes;
        for (const RecordedRequest& request : server->Requests()) {
            if (request.method != "GET" && request.target.rfind("/codes", 0) == 0) {
                writes.push_back(request);
            }
        }
        return writes;
    }
};

TEST_F(CodeEditorTest, ANewCodeStartsEmptyAndInvalidWithSaveAndDeleteOff) {
    LaunchAsAdministrator();
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    ASSERT_TRUE(EditorOpen());
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(Dialog().adminDialogPanel->GetTransform().LocalScale(), engine::Vec3::One());
    // The table in CodeFieldCases has no empty text for game, discovery or expiry, so this loop is
    // what covers those three.
    for (InputField* field : Fields()) {
        EXPECT_EQ(field->Text(), "");
        EXPECT_FALSE(ShowsValid(*field));
    }
    EXPECT_FALSE(SaveLive());
    EXPECT_FALSE(DeleteLive());
    EXPECT_NE(FindButton("SAVE"), nullptr);
    EXPECT_NE(FindButton("DELETE"), nullptr);

    PressBack();
    Settle();
    EXPECT_FALSE(EditorOpen());
}

TEST_F(CodeEditorTest, EachFieldTakesExactlyTheTextsOfItsRule) {
    LaunchAsAdministrator();
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    for (const FieldCase& c : CodeFieldCases()) {
        SCOPED_TRACE(::testing::Message() << "field " << c.field << " '" << c.text << "'");
        // All six fields are typed again for each case, so a bad text from the case before cannot
        // linger. For the 41-character reward, field 1 gets that text and the other five get their
        // good ones.
        for (std::size_t i = 0; i < kGood.size(); ++i) {
            Enter(*Fields()[i], static_cast<int>(i) == c.field ? c.text : kGood[i]);
        }
        for (std::size_t i = 0; i < kGood.size(); ++i) {
            EXPECT_EQ(ShowsValid(*Fields()[i]), static_cast<int>(i) == c.field ? c.valid : true) << i;
        }
        // With the other five fields good, Save depends on the tested text alone: 40 characters of
        // reward turn it on, 41 turn it off. Delete stays off even when everything is valid.
        EXPECT_EQ(SaveLive(), c.valid);
        EXPECT_FALSE(DeleteLive());
    }
}

TEST_F(CodeEditorTest, SavingANewCodePostsAllSixMembersAsTyped) {
    LaunchAsAdministrator();
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    for (std::size_t i = 0; i < kGood.size(); ++i) {
        Enter(*Fields()[i], kGood[i]);
    }
    // Compared as a string, so member order and the lack of spaces count as well as the values.
    // The discovery time goes out without seconds, just as typed.
    const std::string body =
        R"({"code":"ABCDE-12345-FGHIJ-67890-KLMNO","reward":"3 Golden Keys","platform":"Universal",)"
        R"("game":"Borderlands 3","discovery":"01/06/2022 10:00","expiry":"never"})";
    EXPECT_EQ(Dialog().CreateRequestBody(), body);
    ASSERT_TRUE(SaveLive());
    ASSERT_TRUE(Tap("SAVE"));
    ASSERT_TRUE(FramesUntil([&] { return !Writes().empty(); }));
    EXPECT_EQ(Writes()[0].method, "POST");
    EXPECT_EQ(Writes()[0].target, "/codes");
    EXPECT_EQ(Writes()[0].body, body);
    EXPECT_EQ(Writes()[0].Header("Authorization"), "t-7");
    // The editor stays as it was.
    EXPECT_TRUE(EditorOpen());
    EXPECT_EQ(Fields()[0]->Text(), kGood[0]);
    EXPECT_TRUE(SaveLive());
}

TEST_F(CodeEditorTest, OpeningACodeLoadsItAndSaveWaitsForADifference) {
    LaunchAsAdministrator();
    Dialog().ShowCodeDialog(Code(kCodeA));
    Settle();
    ASSERT_TRUE(EditorOpen());
    EXPECT_FALSE(DialogOpen());
    const std::array<std::string, 6> loaded{
        kCodeA, kRewardA, "Universal", "Borderlands 3", "01/05/2022 10:00:00", "05/07/2022 18:00:00"};
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(Fields()[i]->Text(), loaded[i]);
        EXPECT_TRUE(ShowsValid(*Fields()[i])) << i;
    }
    // Six valid texts are not enough for an existing code: Save also needs a difference from what
    // was loaded, while Delete is available straight away.
    EXPECT_FALSE(SaveLive());
    EXPECT_TRUE(DeleteLive());
    EXPECT_TRUE(CaptionDimmed(*Dialog().adminSaveButton));
    EXPECT_FALSE(CaptionDimmed(*Dialog().adminDeleteButton));

    // A code that never expires loads as "never".
    Dialog().ShowCodeDialog(Code(kCodeB));
    // The editor was still open on kCodeA, so this is a reload in place. The bodies below hold
    // only members edited after it, so nothing of the first code carries over.
    Settle();
    EXPECT_EQ(Dialog().Field(common::CodeFieldId::Expiry)->Text(), "never");
    EXPECT_FALSE(SaveLive());

    // Only the reward edited: a PATCH of that member alone, to the code's id.
    Enter(*Dialog().Field(common::CodeFieldId::Reward), "10 Golden Keys");
    EXPECT_TRUE(SaveLive());
    EXPECT_FALSE(CaptionDimmed(*Dialog().adminSaveButton));
    EXPECT_EQ(Dialog().CreateRequestBody(), R"({"reward":"10 Golden Keys"})");
    // Back to the loaded text: Save goes off, but the member stays in later bodies.
    Enter(*Dialog().Field(common::CodeFieldId::Reward), kRewardB);
    EXPECT_FALSE(SaveLive());
    Enter(*Dialog().Field(common::CodeFieldId::Platform), "PC");
    EXPECT_TRUE(SaveLive());
    // Reward was edited and put back, platform changed from "Universal" to "PC": the body holds
    // both, reward with its loaded text, in the editor's field order.
    EXPECT_EQ(Dialog().CreateRequestBody(),
              std::string(R"({"reward":")") + kRewardB + R"(","platform":"PC"})");
    ASSERT_TRUE(Tap("SAVE"));
    ASSERT_TRUE(FramesUntil([&] { return !Writes().empty(); }));
    EXPECT_EQ(Writes()[0].method, "PATCH");
    EXPECT_EQ(Writes()[0].target, "/codes/3");
    EXPECT_EQ(Writes()[0].body, Dialog().CreateRequestBody());
    EXPECT_TRUE(Logged("Context shift code ID is: 3"));
}

TEST_F(CodeEditorTest, DeleteAsksFirstThenTheEditorClosesWithANotice) {
    LaunchAsAdministrator();
    Dialog().ShowCodeDialog(Code(kCodeA));
    Settle();
    ASSERT_TRUE(Tap("DELETE"));
    Settle();
    EXPECT_EQ(DialogTitles(), std::vector<std::string>{std::string("Delete ") + kCodeA + "?"});
    EXPECT_TRUE(Writes().empty()) << "nothing is deleted before the answer";

    // CANCEL: nothing sent, the editor stays.
    ASSERT_TRUE(Tap("CANCEL"));
    Settle();
    EXPECT_TRUE(DialogTitles().empty());
    // Gives a request sent by mistake time to arrive; without the wait the empty record would
    // prove little.
    Wait(1);
    EXPECT_TRUE(Writes().empty());
    EXPECT_TRUE(EditorOpen());

    // DELETE in the confirmation: the code's id, then the editor goes with a "Deleted" notice.
    ASSERT_TRUE(Tap("DELETE"));
    Settle();
    ASSERT_TRUE(Tap("DELETE"));  // the confirmation's, in front of the editor's
    ASSERT_TRUE(FramesUntil([&] { return !Writes().empty(); }));
    EXPECT_EQ(Writes()[0].method, "DELETE");
    EXPECT_EQ(Writes()[0].target, "/codes/17");
    ASSERT_TRUE(FramesUntil([&] { return !EditorOpen(); }));
    EXPECT_EQ(Writes().size(), 1u);
    EXPECT_NE(Dump().find("Label \"Deleted\""), std::string::npos);
}

TEST_F(CodeEditorTest, TheEditorIsTitledForWhatItDoes) {
    LaunchAsAdministrator();
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    EXPECT_NE(Dump().find("Label \"ADD SHiFT CODE\""), std::string::npos);
    PressBack();
    Settle();
    Dialog().ShowCodeDialog(Code(kCodeA));
    Settle();
    EXPECT_NE(Dump().find("Label \"EDIT SHiFT CODE\""), std::string::npos);
    PressBack();
    Settle();
    // Opened once more for a new code after an edit, to show that the edit title does not stay
    // behind.
    ASSERT_TRUE(Tap("ADD NEW CODE"));
    Settle();
    EXPECT_EQ(Dump().find("EDIT SHiFT CODE"), std::string::npos);
}

TEST_F(CodeEditorTest, ThePushDialogOpensOnNoTopicAndKeepsTheLastChoiceInTheSender) {
    LaunchAsAdministrator();
    ASSERT_TRUE(Tap("SEND PUSH NOTIFICATION"));
    Settle();
    CodeDialogBox& d = Dialog();
    ASSERT_TRUE(d.adminNotificationDialogToggle->ActiveInHierarchy());
    EXPECT_EQ(d.dropdown->Value(), 0);
    EXPECT_FALSE(d.adminSendButton->Interactable());
    const auto& colors = options.environment.settings.codeDialogBox;
    const auto background = [&] {
        return d.dropdown->GetGameObject().GetComponent<engine::Image>()->GetColor();
    };
    EXPECT_EQ(background(), ToEngineColor(colors.fieldInvalidColor));

    const std::vector<std::pair<int, std::string>> topics{
        {1, "bl1"}, {2, "bl2"}, {3, "bl3"}, {4, "bltps"}, {5, "debug"}};
    // No frame runs between SetValue and the checks: topic, button and colour must change within
    // the call itself.
    for (const auto& [entry, topic] : topics) {
        d.dropdown->SetValue(entry);
        EXPECT_EQ(d.notificationAPI->topic, topic);
        EXPECT_TRUE(d.adminSendButton->Interactable());
        EXPECT_EQ(background(), ToEngineColor(colors.fieldValidColor));
        EXPECT_TRUE(Logged("Notification topic set to " + topic));
    }
    // Going back to entry 0 blocks Send but leaves the sender's topic at "debug", the last one
    // picked in the loop. The topic alone therefore does not tell whether a push can go out.
    d.dropdown->SetValue(0);
    EXPECT_FALSE(d.adminSendButton->Interactable());
    EXPECT_EQ(d.notificationAPI->topic, "debug");

    d.dropdown->SetValue(3);
    PressBack();
    Settle();
    EXPECT_FALSE(d.adminNotificationDialogToggle->ActiveInHierarchy());
    // Reopening puts the dropdown back to 0 with Send off, though 3 was chosen before closing; the
    // sender still holds "bl3" from that choice.
    ASSERT_TRUE(Tap("SEND PUSH NOTIFICATION"));
    Settle();
    EXPECT_EQ(d.dropdown->Value(), 0);
    EXPECT_FALSE(d.adminSendButton->Interactable());
    EXPECT_EQ(d.notificationAPI->topic, "bl3");
}

// Needs no screen, as the packet is built from the sender's members. The comparison is by exact
// text: topic "bl3" becomes "/topics/bl3", body comes before title, and the quotes in the body are
// escaped as JSON.
TEST(PushPacket, IsCompactWithItsMembersInOrder) {
    SendNotifications sender;
    sender.topic = "bl3";
    sender.title = "T";
    sender.body = "B \"quoted\"";
    EXPECT_EQ(
        sender.CreatePacket(),
        R"({"to":"/topics/bl3","collapse_key":"type_a","notification":{"body":"B \"quoted\"","title":"T","sound":"default"}})");
}

}  // namespace
}  // namespace kftest
