/*
 * Drives the recording opener and the memory clipboard through references to their interfaces, as
 * a caller would. The list of opened addresses is read back from the concrete object, in call
 * order.
 */
#include "platform/RecordingUrlOpener.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/MemoryClipboard.h"

namespace platform {
namespace {

TEST(HeadlessAdaptersTest, OpenerRecordsAddressesInOrderAndClipboardKeepsTheLastText) {
    RecordingUrlOpener opener;
    UrlOpener& asInterface = opener;
    EXPECT_TRUE(asInterface.Open("https://shift.gearboxsoftware.com/rewards"));
    EXPECT_TRUE(asInterface.Open(
        "mailto:support@keyfinch.example?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%201.2"));
    EXPECT_THAT(opener.Opened(),
                ::testing::ElementsAre(
                    "https://shift.gearboxsoftware.com/rewards",
                    "mailto:support@keyfinch.example?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%201.2"));

    MemoryClipboard memory;
    Clipboard& clipboard = memory;
    EXPECT_EQ(clipboard.GetText().value(), "");
    ASSERT_TRUE(clipboard.SetText("ABCDE-FGHIJ-KLMNO-PQRST-UVWXY"));
    // The second text differs from the first only in its opening group, so the comparison below
    // fails if the clipboard keeps the earlier text.
    ASSERT_TRUE(clipboard.SetText("ZZZZZ-FGHIJ-KLMNO-PQRST-UVWXY"));
    EXPECT_EQ(clipboard.GetText().value(), "ZZZZZ-FGHIJ-KLMNO-PQRST-UVWXY");
}

}  // namespace
}  // namespace platform
