#include "engine/ui/InputField.h"

#include <gtest/gtest.h>

#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScreenDump.h"
#include "engine/ui/UiFixture.h"

namespace engine {
namespace {

class InputFieldTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject& object = Box("Code", 100, 1000, 880, 120);
        object.AddComponent<Image>(colors::White);
        field_ = &object.AddComponent<InputField>();
        field_->SetTextComponent(&AddLabel(Fill("Text", object), ""));
        field_->SetPlaceholder(&AddLabel(Fill("Placeholder", object), "Code"));
        field_->onValueChanged.AddListener([this](const std::string& text) { changes_.push_back(text); });
        field_->onEndEdit.AddListener([this](const std::string& text) { ended_.push_back(text); });
        Box("Elsewhere", 100, 200, 880, 120).AddComponent<Image>(colors::White);
        Frames();
    }
    void Type(std::string_view text) {
        scene_.GetInput().TypeText(text);
        Frames();
    }
    void Press(Key key) {
        scene_.GetInput().PressKey(key);
        Frames();
    }

    InputField* field_ = nullptr;
    std::vector<std::string> changes_;
    std::vector<std::string> ended_;
};

TEST_F(InputFieldTest, TypingNeedsTheFocus) {
    Type("lost");
    EXPECT_EQ(field_->Text(), "");
    Tap(Pixel(500, 1060));
    EXPECT_TRUE(field_->IsFocused());
    Type("AB");
    Type("é");
    EXPECT_EQ(field_->Text(), "ABé");
    EXPECT_EQ(field_->TextComponent()->Text(), "ABé");
    EXPECT_EQ(changes_, (std::vector<std::string>{"AB", "ABé"}));
}

TEST_F(InputFieldTest, BackspaceRemovesWholeCharacters) {
    Tap(Pixel(500, 1060));
    Type("aé");
    Press(Key::Backspace);
    EXPECT_EQ(field_->Text(), "a");
    Press(Key::Backspace);
    Press(Key::Backspace);
    EXPECT_EQ(field_->Text(), "");
    EXPECT_EQ(changes_, (std::vector<std::string>{"aé", "a", ""}));
}

TEST_F(InputFieldTest, EnterOrATapElsewhereEndsTheEdit) {
    Tap(Pixel(500, 1060));
    Type("one");
    Press(Key::Enter);
    EXPECT_FALSE(field_->IsFocused());
    Tap(Pixel(500, 1060));
    Type("!");
    Tap(Pixel(500, 260));
    EXPECT_FALSE(field_->IsFocused());
    EXPECT_EQ(ended_, (std::vector<std::string>{"one", "one!"}));
}

TEST_F(InputFieldTest, ThePlaceholderShowsWhileEmpty) {
    EXPECT_TRUE(field_->Placeholder()->GetGameObject().ActiveSelf());
    field_->SetText("x");
    EXPECT_FALSE(field_->Placeholder()->GetGameObject().ActiveSelf());
    field_->SetTextWithoutNotify("");
    EXPECT_TRUE(field_->Placeholder()->GetGameObject().ActiveSelf());
    EXPECT_EQ(changes_, (std::vector<std::string>{"x"}));
}

TEST_F(InputFieldTest, TagsAreTypedLiterally) {
    Tap(Pixel(500, 1060));
    Type("<b>x");
    EXPECT_EQ(field_->TextComponent()->VisibleText(), "<b>x");
}

TEST_F(InputFieldTest, TheCharacterLimitHolds) {
    field_->SetCharacterLimit(3);
    Tap(Pixel(500, 1060));
    Type("ééé");
    Type("x");
    EXPECT_EQ(field_->Text(), "ééé");
}

TEST_F(InputFieldTest, NotInteractableTakesNoFocus) {
    field_->SetInteractable(false);
    Tap(Pixel(500, 1060));
    EXPECT_FALSE(field_->IsFocused());
}

class DropdownTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        GameObject& object = Box("Topic", 100, 1400, 880, 120);
        object.AddComponent<Image>(colors::White);
        dropdown_ = &object.AddComponent<Dropdown>();
        dropdown_->SetCaption(&AddLabel(Fill("Caption", object), ""));
        dropdown_->SetOptions({"Choose a topic", "All", "Test"});
        dropdown_->onValueChanged.AddListener([this](int v) { values_.push_back(v); });
        Frames();
    }
    std::string Dump() {
        std::ostringstream out;
        DumpScreen(scene_, out);
        return out.str();
    }

    Dropdown* dropdown_ = nullptr;
    std::vector<int> values_;
};

TEST_F(DropdownTest, ChoosingAnEntryChangesTheValueAndCloses) {
    EXPECT_EQ(dropdown_->Caption()->Text(), "Choose a topic");
    Tap(Pixel(500, 1460));
    ASSERT_TRUE(dropdown_->IsOpen());
    Frames();
    EXPECT_EQ(Dump(),
              "Dropdown \"Choose a topic\" (open)\n"
              "Button \"\"\n"
              "  Button \"Choose a topic\"\n"
              "  Button \"All\"\n"
              "  Button \"Test\"\n");
    // Entries are 110 units high below the dropdown's bottom edge at y 1400.
    Tap(Pixel(500, 1400 - 110 * 2 - 55));
    EXPECT_FALSE(dropdown_->IsOpen());
    EXPECT_EQ(dropdown_->Value(), 2);
    EXPECT_EQ(dropdown_->Caption()->Text(), "Test");
    EXPECT_EQ(values_, (std::vector<int>{2}));
    Frames();
    EXPECT_EQ(Dump(), "Dropdown \"Test\"\n");
}

TEST_F(DropdownTest, ATapBesideTheListClosesItUnchanged) {
    Tap(Pixel(500, 1460));
    Tap(Pixel(500, 300));
    EXPECT_FALSE(dropdown_->IsOpen());
    EXPECT_EQ(dropdown_->Value(), 0);
    EXPECT_TRUE(values_.empty());
}

TEST_F(DropdownTest, SettingWithoutNotifyFiresNothing) {
    dropdown_->SetValueWithoutNotify(1);
    dropdown_->SetValue(7);  // clamped to the last entry
    EXPECT_EQ(dropdown_->Value(), 2);
    EXPECT_EQ(values_, (std::vector<int>{2}));
}

}  // namespace
}  // namespace engine
