// The list against the real keyfinch-server (SQLite, the sample codes, a free loopback port),
// driven by the scripted driver on the headless back end with the wall clock fixed: accept the
// terms, let the fetch fill the list, and read the screen dump (codes in display order, with their
// texts) and a screenshot compared with the stored reference.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/SceneSettings.h"
#include "app/screen/AppManager.h"
#include "app/screen/CodeListController.h"
#include "app/screen/KeyfinchApp.h"
#include "app/screen/ShiftCodePanelSetter.h"
#include "app/ui/ScreenColor.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/ManualClock.h"
#include "engine/ui/ScriptDriver.h"
#include "engine/ui/ScrollView.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"
#include "support/ImageCompare.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

// The sample codes in the order the list shows them on 15/12/2026 at noon: live codes newest
// first, then those without an expiry, then the expired ones.
const std::vector<std::string> kDisplayOrder = {
    "SLLAX-6EB8L-EURRS-90RRW-PWKRU", "3UD9A-7AD6N-3CQSB-4K2RE-J1MUE", "LAQRQ-VCN6W-LYKL0-VGW1Y-ESVDW",
    "M3FES-FG3V9-7LL5P-WQZ4G-TRZEJ", "SC3P4-DN2EX-SXHEJ-SEVBL-HA8UQ", "5PGUR-FFTQR-1VNHR-ZPTVC-F4BBX",
    "Z1GVJ-QMLKN-XX50K-MYLSJ-GV32J", "MLACD-4WEJT-FSBUB-RWPC5-0YC2A", "L8WW1-A4937-LE7L2-8J9QA-48HSV",
    "6R001-LUS6L-3WAS3-QD4KE-CK7LR", "8EGGH-LT8BX-CV8CE-798CU-XEMS3", "V8BG7-E5AB5-PY2US-GDBVF-9HJ41",
};

// Frames of the headless loop with a little real time each, so replies from the server arrive.
class PacedHost final : public engine::ScriptHost {
public:
    explicit PacedHost(engine::FrameLoop& loop) : loop_(loop) {}
    engine::Scene& GetScene() override { return loop_.GetScene(); }
    void RunFrame() override {
        loop_.RunFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    common::Status SaveScreenshot(const std::string& path) override { return loop_.SaveScreenshot(path); }

private:
    engine::FrameLoop& loop_;
};

class CodeListRealServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<kftest::ServerProcess>(ServerSetUp());
        ASSERT_TRUE(service_->Start().ok()) << service_->Log();
        Log settingsLog;
        auto settings =
            LoadSceneSettings(std::filesystem::path(KEYFINCH_ASSET_DIR) / "settings.json", settingsLog);
        ASSERT_TRUE(settings.ok()) << settings.error();
        KeyfinchAppOptions options;
        options.environment.settings = settings.value();
        options.environment.assetDir = KEYFINCH_ASSET_DIR;
        options.environment.config.apiEndpoint = service_->BaseUrl();
        options.environment.config.codesPath = "/codes";
        options.environment.config.apiUsername = "reader";
        options.environment.config.apiPassword = "reader-password";
        // Fixed, and not after the server's own clock, so the tokens it issues stay valid.
        options.environment.utcNow = [] { return *common::ParseDateText("15/12/2026 12:00:00"); };
        options.dataDir = scratch_ / "data";
        std::filesystem::create_directories(options.dataDir);
        const engine::Color background = ToEngineColor(options.environment.settings.appManager.themeDark);

        auto backend = engine::HeadlessBackend::Create({.size = {540, 960}, .title = "Keyfinch"});
        ASSERT_TRUE(backend.ok()) << backend.error();
        backend_ = std::move(backend).value();
        auto app = KeyfinchApp::Create(std::move(options), opener_, clipboard_);
        ASSERT_TRUE(app.ok()) << app.error();
        app_ = std::move(app).value();
        app_->Load();
        loop_ = std::make_unique<engine::FrameLoop>(
            *backend_, app_->GetScene(), clock_,
            engine::FrameLoopSettings{.background = background, .draw = engine::DrawPolicy::OnRequest});
        host_ = std::make_unique<PacedHost>(*loop_);
        driver_ = std::make_unique<engine::ScriptDriver>(*host_, out_);
        driver_->SetDumpHook([this](std::ostream& out) {
            for (const std::string& extra : app_->DumpTail(opener_.Opened())) {
                out << extra << "\n";
            }
        });
    }

    void Step(const std::string& line) {
        const common::Status done = driver_->RunLine(line);
        ASSERT_TRUE(done.ok()) << line << ": " << done.error() << "\n" << out_.str();
    }
    std::string Dump() {
        out_.str("");
        Step("dump");
        return out_.str();
    }
    // Codes shown in a dump, top to bottom.
    static std::vector<std::string> CodesIn(const std::string& dump) {
        std::vector<std::string> codes;
        for (const std::string& code : kDisplayOrder) {
            if (const auto at = dump.find('"' + code + '"'); at != std::string::npos) {
                codes.push_back(code);
            }
        }
        std::sort(codes.begin(), codes.end(), [&dump](const std::string& a, const std::string& b) {
            return dump.find(a) < dump.find(b);
        });
        return codes;
    }
    // A first start up to the list: the terms accepted, the notice read, the codes fetched and the
    // notice of what changed in this version closed.
    void ReachTheList() {
        Step("frames 30");
        Step("tap Accept");
        Step("frames 30");
        Step("tap I UNDERSTAND");
        ASSERT_TRUE(Fetched()) << service_->Log();
        Step("frames 30");
        Step("tap OK");
        Step("frames 30");
    }
    bool Fetched() {
        for (int i = 0; i < 4000; ++i) {
            AppManager* controller = app_->Controller();
            if (controller != nullptr && !controller->List().ShiftCodes().empty() &&
                !controller->Screen().loadingPanel->ActiveSelf()) {
                return true;
            }
            host_->RunFrame();
        }
        return false;
    }

    // The accounts and codes the server starts with: the sample codes by default.
    virtual kftest::ServerOptions ServerSetUp() { return {}; }

    std::unique_ptr<kftest::ServerProcess> service_;
    kftest::TempFolder scratch_;
    platform::RecordingUrlOpener opener_;
    platform::MemoryClipboard clipboard_;
    engine::ManualClock clock_;
    std::unique_ptr<engine::HeadlessBackend> backend_;
    std::unique_ptr<KeyfinchApp> app_;
    std::unique_ptr<engine::FrameLoop> loop_;
    std::unique_ptr<PacedHost> host_;
    std::ostringstream out_;
    std::unique_ptr<engine::ScriptDriver> driver_;
};

TEST_F(CodeListRealServerTest, AcceptedTermsLeadToTheServersCodesInDisplayOrder) {
    ASSERT_NO_FATAL_FAILURE(ReachTheList());

    const std::string top = Dump();
    const std::vector<std::string> shown = CodesIn(top);
    ASSERT_GE(shown.size(), 2u) << top;
    EXPECT_EQ(shown, std::vector<std::string>(kDisplayOrder.begin(), kDisplayOrder.begin() + shown.size()))
        << top;
    for (const char* text :
         {"\"Echo Theme: Hex\"", "\"Platform: Universal\"", "\"10 Dec 2026\"",
          "\"Expiry: 10 Dec 2031 12:00\"", "\"Valid\"", "\"1821d 0h 0m 0s\"", "\"TIME LEFT\""}) {
        EXPECT_NE(top.find(text), std::string::npos) << text << " in\n" << top;
    }
    EXPECT_EQ(top.find("New Code Alert!"), std::string::npos);  // the first list is recorded silently
    EXPECT_EQ(top.find("opened:"), std::string::npos);

    // The banner comes after the ads' load time, which a slow fetch may or may not have outlasted.
    Step("until Test banner");
    EXPECT_TRUE(kftest::MatchesReferenceImage(
        [&] {
            loop_->Draw();
            return backend_->Surface();
        }(),
        KEYFINCH_TEST_DATA_DIR "/codelist/real_server_list.png",
        {.channel = 24, .differingFraction = 0.004}));

    // Scrolling down brings the rest, still in display order, down to the oldest expired code.
    std::vector<std::string> seen = shown;
    for (int page = 0; page < 30 && seen.back() != kDisplayOrder.back(); ++page) {
        Step("drag 0 -100");
        Step("frames 90");
        for (const std::string& code : CodesIn(Dump())) {
            if (std::find(seen.begin(), seen.end(), code) == seen.end()) {
                seen.push_back(code);
            }
        }
    }
    EXPECT_EQ(seen, kDisplayOrder);
}

TEST_F(CodeListRealServerTest, TappingACodeThenCopyAndRedeemCopiesItAndOpensTheRedeemSite) {
    ASSERT_NO_FATAL_FAILURE(ReachTheList());
    Step("tap 3UD9A-7AD6N-3CQSB-4K2RE-J1MUE");
    Step("frames 30");
    Step("tap COPY & REDEEM");
    Step("frames 30");
    const std::string dump = Dump();
    const std::string tail =
        "clipboard: 3UD9A-7AD6N-3CQSB-4K2RE-J1MUE\nopened: https://shift.gearboxsoftware.com/rewards\n";
    ASSERT_GE(dump.size(), tail.size()) << dump;
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail) << dump;
    EXPECT_EQ(app_->GetSavedData().usedCodes, std::vector<std::string>{"3UD9A-7AD6N-3CQSB-4K2RE-J1MUE"});
}

// 50,000 codes from the server: the list is on screen with a few rows built, scrolls, and its far
// end is reachable, with the rows still few.
class HugeCodeListTest : public CodeListRealServerTest {
protected:
    static constexpr int kCodes = 50'000;

    static std::string CodeText(int i) { return fmt::format("{:05d}-AAAAA-BBBBB-CCCCC-DDDDD", i); }

    kftest::ServerOptions ServerSetUp() override {
        // Discovered a minute apart, so the list shows them newest (the highest number) first.
        std::ofstream file(scratch_ / "codes.json");
        file << "[";
        const common::DateTime first = *common::ParseDateText("01/01/2020 00:00:00");
        for (int i = 0; i < kCodes; ++i) {
            file << (i == 0 ? "" : ",")
                 << fmt::format(R"({{"code":"{}","reward":"Golden Key {}","platform":"Universal",)"
                                R"("game":"Borderlands 3","discovery":"{}","expiry":"05/03/2031 17:00:00"}})",
                                CodeText(i), i, common::FormatDateText(first + std::chrono::minutes{i}));
        }
        file << "]";
        kftest::ServerOptions options;
        options.codesFile = scratch_ / "codes.json";
        return options;
    }

    std::size_t BuiltRows() const {
        return app_->GetScene().FindComponents<ShiftCodePanelSetter>(engine::Include::Inactive).size();
    }
    bool Shows(const std::string& dump, int i) const {
        return dump.find('"' + CodeText(i) + '"') != std::string::npos;
    }
};

TEST_F(HugeCodeListTest, FiftyThousandCodesListWithAFewRowsAndScrollToTheEnd) {
    ASSERT_NO_FATAL_FAILURE(ReachTheList());
    ASSERT_EQ(app_->Controller()->List().ShiftCodes().size(), static_cast<std::size_t>(kCodes));
    // A 540 x 960 screen shows about three rows; with the margin on either side, a dozen at most.
    EXPECT_LE(BuiltRows(), 12u);
    const std::string top = Dump();
    EXPECT_TRUE(Shows(top, kCodes - 1)) << top;
    EXPECT_TRUE(Shows(top, kCodes - 2)) << top;

    // A row in view is a row like any other: the driver taps it and its dialog opens.
    for (int page = 0; page < 3; ++page) {
        Step("drag 0 -300");
        Step("frames 60");
    }
    const std::string scrolled = Dump();
    EXPECT_FALSE(Shows(scrolled, kCodes - 1)) << scrolled;
    int inView = -1;
    for (int i = kCodes - 1; i > kCodes - 30 && inView < 0; --i) {
        inView = Shows(scrolled, i) ? i : -1;
    }
    ASSERT_GE(inView, 0) << scrolled;
    Step("tap " + CodeText(inView));
    Step("frames 30");
    EXPECT_NE(Dump().find("COPY & REDEEM"), std::string::npos);
    Step("back");
    Step("frames 60");

    // The far end: the oldest code, with as few rows as at the top.
    auto* scroll =
        app_->Controller()->Screen().shiftCodesScrollContent->GetParent()->GetComponent<engine::ScrollView>();
    ASSERT_NE(scroll, nullptr);
    scroll->SetNormalizedPosition(0);
    Step("frames 60");
    const std::string bottom = Dump();
    EXPECT_TRUE(Shows(bottom, 0)) << bottom;
    EXPECT_LE(BuiltRows(), 12u);
}

}  // namespace
}  // namespace kftest
