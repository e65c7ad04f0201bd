// The start sequence and the main window's settings handlers on the in-process single-instance
// service, the in-memory settings store and the virtual sound card.
#include "app/logic/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "app/logic/file_types.h"
#include "app/logic/settings.h"
#include "engine/devices/wave_out_fixture.h"
#include "platform/message_loop.h"
#include "platform/virtual/virtual_registry.h"
#include "platform/virtual/virtual_single_instance.h"
#include "support/files.h"

namespace tunefold {
namespace {

using platform::HKEY_CURRENT_USER;
using platform::RegistryValue;
using platform::WindowMessage;

// Every value the tests read or seed lives under this single key of the virtual store; Values()
// treats a missing key as an empty value set.
const std::string kKey = "HKEY_CURRENT_USER\\Software\\Brenvik\\Tunefold\\2.0";

// The main window as the settings handlers see it, with the values of the window's design.
class FakeMainWindow : public TMainSettingsTarget {
public:
    explicit FakeMainWindow(const std::string& programFolder) : settings(programFolder) {
        // These three settings differ from every value StoreEverything writes, so a test can tell
        // whether a value was loaded or kept.
        waveOut.SetNumBuffers(132);
        waveOut.SetBufferSize(2048);
        waveOut.SetCallBackMode(cmThread);
        // Replaces the real claim so that most tests only count calls and never touch the user's
        // desktop associations; the first-start test swaps in the real one.
        settings.claimFileTypes = [this] {
            ++claims;
            return true;
        };
        // The endpoint gives the window a real handle in the in-process single-instance service;
        // each WM_USER post is decoded through WMMypost and recorded in order, so tests can check
        // what a hand-over delivered.
        endpoint = platform::SingleInstance().Listen([this](const WindowMessage& m) {
            if (m.msg == platform::WM_USER) {
                handedOver.push_back(TMainSettings::WMMypost(m));
            }
        });
    }

    TMMWaveOut& WaveOut() override { return waveOut; }
    int PreVolume() const override { return preVolume; }
    void SetPreVolume(int value) override { preVolume = value; }
    int CDWheelVolume() const override { return cdWheel; }
    TColourSlots& Colours() override { return colours; }
    // The handle comes from the live endpoint, so it stays valid only as long as this object
    // exists.
    platform::WindowHandle WindowHandle() const override { return endpoint->Handle(); }
    void WindowPosition(int& l, int& t) const override {
        l = left;
        t = top;
    }
    // FormClose is expected to call this; the first-start test checks that autoAdvance ends up
    // false.
    void StopAutoAdvance() override { autoAdvance = false; }

    TMainSettings settings;
    TMMWaveOut waveOut;
    int preVolume = 16384;
    int cdWheel = 16384;
    TColourSlots colours{};
    int left = 0;
    int top = 0;
    bool autoAdvance = true;
    int claims = 0;
    std::unique_ptr<platform::WindowEndpoint> endpoint;
    // One entry per WM_USER message received, holding WMMypost's result; nullopt marks a message
    // it could not resolve.
    std::vector<std::optional<std::string>> handedOver;
};

class StartupTest : public testing::Test {
protected:
    void SetUp() override {
        // Three devices are installed so a stored DeviceID of 2 names a real device; a test may
        // replace them, for example with none.
        test::Card().ResetAll();
        test::Card().SetDevices({{"Alpha", 0x100, {}}, {"Beta", 0x100, {}}, {"Gamma", 0x100, {}}});
        // The store is installed before any test code runs, so every registry access in the test
        // body goes to this in-memory tree.
        platform::InstallRegistryStore(store);
        folder = test::FreshFolder("program").string();
    }
    void TearDown() override {
        // Pending GUI messages are handled while the virtual store is still installed, before it
        // is removed and the card is reset.
        platform::MessageLoop::Gui().ProcessMessages();
        platform::InstallRegistryStore(nullptr);
        test::Card().ResetAll();
    }

    // Returns a copy of the key's values, taken from a snapshot of the tree; an absent key gives
    // an empty set rather than an error.
    platform::RegistryValues Values() {
        const auto tree = store->Tree();
        auto it = tree.keys.find(kKey);
        return it == tree.keys.end() ? platform::RegistryValues{} : it->second;
    }
    std::string Text(const std::string& name) {
        auto values = Values();
        auto it = values.find(name);
        // "(none)" stands for both a missing value and one of another type, so an integer WH and
        // an absent WH read the same.
        return it == values.end() || it->second.type != platform::REG_SZ ? "(none)" : it->second.data;
    }
    // Returns -1 when the value is missing or not a DWORD; the result is 64-bit so unsigned stored
    // values such as 0xFFFFFFF9 compare without sign trouble.
    std::int64_t Number(const std::string& name) {
        auto values = Values();
        auto it = values.find(name);
        if (it == values.end() || it->second.type != platform::REG_DWORD) {
            return -1;
        }
        std::uint32_t n = 0;
        // Reads the four bytes little-endian, highest index first: bytes 45 23 01 00 shift in as
        // 00, 01, 23, 45 and give 0x00012345. The data must hold at least four bytes.
        for (int i = 3; i >= 0; --i) {
            n = (n << 8) | static_cast<unsigned char>(it->second.data[static_cast<std::size_t>(i)]);
        }
        return n;
    }
    // Merges into the existing tree rather than replacing it; names already present are
    // overwritten and the key is created if missing, then the whole tree is set back at once.
    void Store(std::vector<std::pair<std::string, RegistryValue>> values) {
        auto tree = store->Tree();
        for (auto& [name, value] : values) {
            tree.keys[kKey].insert_or_assign(name, value);
        }
        store->SetTree(tree);
    }
    // Every value of a later start, none equal to what the window holds.
    void StoreEverything() {
        // The Scheme marker "Y" is what makes LoadSettings treat the start as a later one and read
        // everything else. CBMode 0 is expected to load as cmWindow.
        std::vector<std::pair<std::string, RegistryValue>> values = {
            {"Scheme", RegistryValue::String("Y")},
            {"Buffers", RegistryValue::Integer(40)},
            {"BufferSize", RegistryValue::Integer(4096)},
            {"DeviceID", RegistryValue::Integer(2)},
            {"CBMode", RegistryValue::Integer(0)},
            {"Left", RegistryValue::Integer(0x00012345)}, // cut to 0x2345
            {"Top", RegistryValue::Integer(0xFFFF8000)},  // -32768
            {"File_Volume", RegistryValue::Integer(1000)},
            {"CD_Volume", RegistryValue::Integer(2000)},
        };
        // Col1 to Col30 get 0x10001 to 0x1001E, so colours[i] must equal 0x10000 + i + 1; no
        // stored colour can match the standard set.
        for (int i = 1; i <= 30; ++i) {
            values.emplace_back(settings_value::Col(i),
                                RegistryValue::Integer(0x10000u + static_cast<DWORD>(i)));
        }
        Store(values);
    }
    // Several rounds of the GUI loop, so that each hand-over posted so far has been delivered
    // before a test inspects handedOver.
    void Pump() {
        for (int i = 0; i < 4; ++i) {
            platform::MessageLoop::Gui().ProcessMessages();
        }
    }

    // A fresh store for each test; its write counter therefore starts at zero in every test.
    std::shared_ptr<platform::VirtualRegistryStore> store =
        std::make_shared<platform::VirtualRegistryStore>();
    platform::VirtualSingleInstance instances;
    // Declared after instances, so it is constructed once instances exists and destroyed before
    // it, making the virtual service the active one for the whole test.
    platform::ScopedSingleInstance scopedInstances{instances};
    std::string folder;
};

TEST_F(StartupTest, FirstStartCreatesTheKeyUsesStandardColoursClaimsAndReadsNothingElse) {
    // With no WH stored there is no window to hand over to, so the start goes on normally.
    EXPECT_EQ(HandOverToRunningInstance(""), TStartDecision::StartNormally);
    TMutexStep step = FormCreateMutexStep("");
    ASSERT_EQ(step.decision, TMutexStep::Decision::Continue);
    ASSERT_TRUE(step.mutex);
    // Taking the mutex must not create the key; the first write comes only when the window shows.
    EXPECT_EQ(store->WriteCount(), 0) << "nothing written before the window shows";
    EXPECT_TRUE(store->Tree().keys.empty());

    // Values without the Scheme marker are not read on a first run.
    Store({{"Buffers", RegistryValue::Integer(40)}, {"Col1", RegistryValue::Integer(7)}});
    // The window exists before the config folder is redirected and before the real claim is
    // installed, so the constructor's counting claim is replaced only for this test.
    FakeMainWindow window(folder);
    const auto config = test::FreshFolder("config");
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Redirects the desktop configuration so the real ClaimFileTypes writes its association file
    // into a temporary folder; the previous value is put back before the file is checked.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    window.settings.claimFileTypes = [&window] {
        ++window.claims;
        return ClaimFileTypes();
    };
    // TakeFirstShow is true exactly once, which is what limits LoadSettings to the first show.
    ASSERT_TRUE(window.settings.TakeFirstShow());
    EXPECT_FALSE(window.settings.TakeFirstShow()) << "settings are loaded on the first show only";
    window.settings.LoadSettings(window);
    // LoadSettings publishes this window's handle as WH, so later starts can find it.
    EXPECT_EQ(Text("WH"), platform::WindowHandleText(window.WindowHandle()));
    EXPECT_EQ(window.colours, StandardColours());
    EXPECT_EQ(window.claims, 1);
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    EXPECT_NE(test::ReadWhole(config / "mimeapps.list").find("audio/mpeg=tunefold.desktop;"),
              std::string::npos);
    // Claiming adds a new association without removing the existing .mp3 entry in the classes
    // root.
    EXPECT_EQ(store->Tree().keys.count("HKEY_CLASSES_ROOT\\.mp3"), 1u) << "the old default is kept";
    EXPECT_EQ(window.waveOut.NumBuffers(), 132);
    EXPECT_EQ(window.settings.CDVolume(), 16384);
    int left = 0, top = 0;
    // Stored 0,0 means no position; the 547x120 window goes to the bottom-left of the work area:
    // left 0, top 1050 - 120 = 930.
    TMainSettings::PlaceMainWindow({0, 0, 1920, 1050}, {{0, 0, 1920, 1080}}, 547, 120,
                                   window.settings.StoredLeft(), window.settings.StoredTop(), left, top);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 930) << "bottom-left corner of the work area";

    // Values set just before closing, so the saved numbers can only come from FormClose reading
    // the window at that moment.
    window.left = -7;
    window.top = 333;
    window.cdWheel = 9000;
    window.settings.FormClose(window);
    EXPECT_FALSE(window.autoAdvance);
    // Closing clears WH to "0" because it still names this window.
    EXPECT_EQ(Text("WH"), "0");
    EXPECT_EQ(Text("Scheme"), "Y");
    // A left of -7 is stored as its 32-bit pattern, 0xFFFFFFF9.
    EXPECT_EQ(Number("Left"), 0xFFFFFFF9);
    EXPECT_EQ(Number("Top"), 333);
    EXPECT_EQ(Number("Buffers"), 132);
    EXPECT_EQ(Number("BufferSize"), 2048);
    EXPECT_EQ(Number("DeviceID"), 0);
    EXPECT_EQ(Number("CBMode"), 2);
    EXPECT_EQ(Number("File_Volume"), 16384);
    EXPECT_EQ(Number("CD_Volume"), 9000) << "the CD window's wheel, not the CDVolume field";
    // With nothing loaded the standard colours are saved; Col16 and Col30 are spot checks against
    // fixed values.
    EXPECT_EQ(Number("Col16"), 0x808080);
    EXPECT_EQ(Number("Col30"), 0x808000);
}

TEST_F(StartupTest, ALaterStartReadsEveryValueInOrderAndCutsThePosition) {
    StoreEverything();
    FakeMainWindow window(folder);
    window.settings.LoadSettings(window);
    // Scheme is present, so this is not a first start and file types are not claimed.
    EXPECT_EQ(window.claims, 0);
    EXPECT_EQ(window.waveOut.NumBuffers(), 40);
    EXPECT_EQ(window.waveOut.BufferSize(), 4096);
    EXPECT_EQ(window.waveOut.DeviceID(), 2);
    EXPECT_EQ(window.waveOut.CallBackMode(), cmWindow);
    // Left 0x00012345 keeps only its low 16 bits, 0x2345; Top 0xFFFF8000 read as a signed 16-bit
    // value is -32768.
    EXPECT_EQ(window.settings.StoredLeft(), 0x2345);
    EXPECT_EQ(window.settings.StoredTop(), -32768);
    EXPECT_EQ(window.preVolume, 1000);
    EXPECT_EQ(window.settings.CDVolume(), 2000);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(window.colours[static_cast<std::size_t>(i)], 0x10000u + static_cast<unsigned>(i) + 1) << i;
    }
    int left = 0, top = 0;
    const std::vector<TWorkArea> screen{{0, 0, 1920, 1080}};
    // At 300,-40 the 547x120 window shows all its columns and 80 of 120 rows, far more than a
    // third, so the stored position is used unchanged.
    TMainSettings::PlaceMainWindow({0, 0, 1920, 1050}, screen, 547, 120, 300, -40, left, top);
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, -40) << "a stored position is used as it is";
    // A zero in either coordinate alone counts as no position: left becomes the work area's left,
    // 10, and top 1050 - 120 = 930.
    TMainSettings::PlaceMainWindow({10, 20, 1920, 1050}, screen, 547, 120, 0, 300, left, top);
    EXPECT_EQ(left, 10) << "Left 0 alone sends the window to the corner";
    EXPECT_EQ(top, 930);
    TMainSettings::PlaceMainWindow({10, 20, 1920, 1050}, screen, 547, 120, 300, 0, left, top);
    EXPECT_EQ(left, 10);
}

// A window that would show less than a third of itself on the screens goes to the corner, as for a
// position of 0; one that shows a third or more stays where it was left.
TEST(MainWindowPlace, AStoredPlaceMostlyOffTheScreensGoesToTheCorner) {
    // All cases use a 528x180 window, so a third is 176 columns or 60 rows; the corner is 0, 1050
    // - 180 = 870.
    const TWorkArea area{0, 0, 1920, 1050};
    const std::vector<TWorkArea> one{{0, 0, 1920, 1080}};
    // The left monitor of two was unplugged: its coordinates are negative now, or past the right.
    const std::vector<TWorkArea> two{{0, 0, 1920, 1080}, {1920, 200, 3200, 1224}};
    const std::vector<TWorkArea> mirrored{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
    struct Case {
        // The cases hold references to the screen vectors declared above, which live for the whole
        // test.
        const std::vector<TWorkArea>& screens;
        std::int16_t left;
        std::int16_t top;
        bool kept;
    };
    const Case cases[] = {
        {one, 5000, 4000, false},    // nowhere near
        {one, -474, 300, false},     // a 54-pixel sliver at the left edge (528 wide)
        {one, 300, 1050, false},     // 30 of 180 rows left at the bottom
        {one, -352, 300, true},      // exactly a third: 176 of 528 columns
        {one, -353, 300, false},     // one column less
        {one, 1900, -100, false},    // a corner of 20 x 80
        {two, 2500, 1000, true},     // on the right monitor, below the left one's bottom
        {two, 1500, 1100, false},    // below the left one, a corner of 108 x 124 on the right one
        {two, 1600, 100, true},      // across both: 320 x 180 on the left, 208 x 80 on the right
        {mirrored, -400, 300, false} // the same screen twice still shows only 128 columns
    };
    // Left and top start at 1 so a call that fails to write either output cannot pass as 0.
    for (const Case& c : cases) {
        int left = 1;
        int top = 1;
        TMainSettings::PlaceMainWindow(area, c.screens, 528, 180, c.left, c.top, left, top);
        if (c.kept) {
            EXPECT_EQ(std::make_pair(left, top), std::make_pair(int{c.left}, int{c.top}))
                << c.left << "," << c.top;
        } else {
            // Refused places must give exactly the corner of the work area, not a clamp of the
            // stored position.
            EXPECT_EQ(std::make_pair(left, top), std::make_pair(0, 1050 - 180)) << c.left << "," << c.top;
        }
    }
    // Seeded random windows against a brute-force count of the pixels on the screens.
    std::mt19937 random(24);
    std::uniform_int_distribution<int> coordinate(-300, 300);
    std::uniform_int_distribution<int> size(1, 120);
    for (int round = 0; round < 200; ++round) {
        std::vector<TWorkArea> screens;
        // random() % 4 gives 0 to 3 and the loop runs while n >= 0, so each round has one to four
        // screens, which may overlap.
        for (int n = static_cast<int>(random() % 4); n >= 0; --n) {
            const int x = coordinate(random);
            const int y = coordinate(random);
            screens.push_back({x, y, x + size(random), y + size(random)});
        }
        // Halving the coordinate keeps the window near the screens, which lie between -300 and
        // 420, so partial overlaps are common.
        const int x = coordinate(random) / 2;
        const int y = coordinate(random) / 2;
        const TWorkArea window{x, y, x + size(random), y + size(random)};
        std::int64_t expected = 0;
        for (int py = window.top; py < window.bottom; ++py) {
            for (int px = window.left; px < window.right; ++px) {
                // A pixel counts once however many screens cover it, so VisibleArea must measure
                // the union of the screens, not the sum of their overlaps.
                expected += std::any_of(screens.begin(), screens.end(), [&](const TWorkArea& s) {
                    return s.left <= px && px < s.right && s.top <= py && py < s.bottom;
                });
            }
        }
        ASSERT_EQ(VisibleArea(window, screens), expected) << "round " << round;
    }
}

TEST_F(StartupTest, WrongTypedAndMeaninglessValuesKeepThePresentOneAndLoadingGoesOn) {
    StoreEverything();
    // Each of these overrides one value from StoreEverything with a wrong type or a meaningless
    // number, while the values stored after them stay valid.
    Store({{"Buffers", RegistryValue::String("40")},
           {"CBMode", RegistryValue::Integer(7)},
           {"Col5", RegistryValue::Binary("\x01\x02\x03\x04")}});
    FakeMainWindow window(folder);
    // A marker colour checks that a binary Col5 leaves the present colour in place.
    window.colours[4] = 0xABCDEF;
    window.settings.LoadSettings(window);
    EXPECT_EQ(window.waveOut.NumBuffers(), 132) << "a string where a number belongs counts as absent";
    EXPECT_EQ(window.waveOut.BufferSize(), 4096) << "loading went on";
    EXPECT_EQ(window.waveOut.CallBackMode(), cmThread) << "no mode has ordinal 7";
    EXPECT_EQ(window.colours[4], 0xABCDEFu);
    // The last colour loaded proves a bad value earlier in the list did not end loading.
    EXPECT_EQ(window.colours[29], 0x10000u + 30);
}

TEST_F(StartupTest, LoadSettingsWhileTheDeviceIsOpenStopsAtDeviceID) {
    StoreEverything();
    // Buffers and BufferSize equal what the open device already has, so they pass; DeviceID 2 is
    // the first value the open device refuses.
    Store({{"Buffers", RegistryValue::Integer(132)}, {"BufferSize", RegistryValue::Integer(2048)}});
    FakeMainWindow window(folder);
    WAVEFORMATEX format = test::Stereo16();
    // The pattern source feeds the device so Open can succeed; it must outlive the open device,
    // hence the close at the end.
    test::PatternSource source(1 << 20, &format);
    window.waveOut.SetCallBackMode(cmWindow);
    window.waveOut.SetInput(&source);
    window.waveOut.Open();
    ASSERT_TRUE(window.waveOut.State().Contains(wosOpened));
    window.colours[0] = 0x55;
    window.preVolume = 777;

    window.settings.LoadSettings(window);
    // WH is written even though loading stops partway.
    EXPECT_EQ(Text("WH"), platform::WindowHandleText(window.WindowHandle())) << "WH is written first";
    EXPECT_EQ(window.waveOut.DeviceID(), 0) << "an open device refuses a new DeviceID";
    EXPECT_EQ(window.waveOut.CallBackMode(), cmWindow);
    // Left, the volumes and the colours come after DeviceID, so all keep their earlier values.
    EXPECT_EQ(window.settings.StoredLeft(), 0) << "nothing after DeviceID is loaded";
    EXPECT_EQ(window.preVolume, 777);
    // CDVolume is 16384 here because LoadSettings sets it before reading, not because 2000 was
    // loaded.
    EXPECT_EQ(window.settings.CDVolume(), 16384) << "set before the values are read";
    EXPECT_EQ(window.colours[0], 0x55u);
    EXPECT_TRUE(window.waveOut.State().Contains(wosOpened)) << "and the device plays on";

    // A different buffer count is refused one step earlier.
    Store({{"Buffers", RegistryValue::Integer(50)}});
    window.settings.LoadSettings(window);
    EXPECT_EQ(window.waveOut.NumBuffers(), 132);
    // Closing and detaching here keeps the device from holding a pointer to source, which is
    // destroyed before window.
    window.waveOut.Close();
    window.waveOut.SetInput(nullptr);
}

TEST_F(StartupTest, SaveSettingsWritesEveryValueInOneUpdate) {
    StoreEverything();
    FakeMainWindow window(folder);
    window.settings.LoadSettings(window);
    window.colours[29] = 0xFFFFFFFF;
    window.preVolume = 32768;
    const int before = store->WriteCount();
    // The whole save must reach the store as a single write.
    ASSERT_TRUE(window.settings.SaveSettings(window));
    EXPECT_EQ(store->WriteCount(), before + 1);
    EXPECT_EQ(Number("Col30"), 0xFFFFFFFF);
    EXPECT_EQ(Number("File_Volume"), 32768);
    EXPECT_EQ(Number("DeviceID"), 2);
    // 40 values in all: WH, Scheme, the eight numbers from Buffers to CD_Volume, and Col1 to
    // Col30.
    EXPECT_EQ(Values().size(), 1u + 1u + 8u + 30u) << "WH, Scheme, 8 values and 30 colours";

    store->SetWriteFails(true);
    // SaveSettings returns false when the store refuses the write.
    EXPECT_FALSE(window.settings.SaveSettings(window)) << "a failed store is reported, not hidden";
    store->SetWriteFails(false);
}

TEST_F(StartupTest, WithoutADeviceTheStoredDeviceStays) {
    Store({{"Scheme", RegistryValue::String("Y")}, {"DeviceID", RegistryValue::Integer(2)}});
    // With no devices the wave-out device reports DeviceID -2 after loading.
    test::Card().SetDevices({});
    FakeMainWindow window(folder);
    window.settings.LoadSettings(window);
    ASSERT_EQ(window.waveOut.DeviceID(), -2) << "no device to choose";
    ASSERT_TRUE(window.settings.SaveSettings(window));
    // Saving skips DeviceID while it is -2, so the stored 2 remains for when the device is back.
    EXPECT_EQ(Number("DeviceID"), 2) << "-2 names no device and is not stored over the user's";
}

TEST_F(StartupTest, AnEarlierInstanceClosingNeverWipesALaterInstancesHandle) {
    FakeMainWindow first(folder);
    first.settings.LoadSettings(first);
    FakeMainWindow second(folder);
    second.settings.LoadSettings(second);
    ASSERT_NE(first.WindowHandle(), second.WindowHandle());
    // Closing clears WH only when it still holds this window's handle; here it names the second
    // window and is left alone.
    first.settings.FormClose(first);
    EXPECT_EQ(Text("WH"), platform::WindowHandleText(second.WindowHandle()));
    second.settings.FormClose(second);
    EXPECT_EQ(Text("WH"), "0");

    Store({{"WH", RegistryValue::String("not a number")}});
    // A WH that does not parse as a handle is never overwritten by a close.
    first.settings.FormClose(first);
    EXPECT_EQ(Text("WH"), "not a number") << "a WH that does not parse is left as it is";
}

TEST_F(StartupTest, ADeadOrMeaninglessWHStartsNormally) {
    platform::WindowHandle dead = 0;
    {
        // The window is destroyed without FormClose, leaving a WH that names a handle no longer
        // listening.
        FakeMainWindow gone(folder);
        gone.settings.LoadSettings(gone);
        dead = gone.WindowHandle();
    } // ended without its close handler: WH still names it
    ASSERT_EQ(Text("WH"), platform::WindowHandleText(dead));
    // Param is written first, then the post to the dead handle fails, so the start goes on
    // normally.
    EXPECT_EQ(HandOverToRunningInstance("/music/a.mp3"), TStartDecision::StartNormally);
    EXPECT_EQ(Text("Param"), "/music/a.mp3") << "written before the post, harmless";

    // None of these name a window: "0", empty, trailing text, a negative number, and a valid
    // handle stored as a DWORD rather than a string. Each must end before Param is written.
    for (const RegistryValue& wh :
         {RegistryValue::String("0"), RegistryValue::String(""), RegistryValue::String("12x"),
          RegistryValue::String("-4"), RegistryValue::Integer(static_cast<DWORD>(dead))}) {
        Store({{"WH", wh}, {"Param", RegistryValue::String("untouched")}});
        EXPECT_EQ(HandOverToRunningInstance("/b.mp3"), TStartDecision::StartNormally);
        EXPECT_EQ(Text("Param"), "untouched") << "no window named: no hand-over at all";
    }
}

TEST_F(StartupTest, TwoQuickHandOversEachArriveWithTheirOwnPath) {
    FakeMainWindow running(folder);
    running.settings.LoadSettings(running);
    // Each post succeeds at once, so the calling process may exit; the messages wait in the GUI
    // queue.
    EXPECT_EQ(HandOverToRunningInstance("/music/first.mp3"), TStartDecision::ExitProcess);
    EXPECT_EQ(HandOverToRunningInstance("/music/second.mp3"), TStartDecision::ExitProcess);
    EXPECT_EQ(HandOverToRunningInstance(""), TStartDecision::ExitProcess);
    EXPECT_TRUE(running.handedOver.empty()) << "handled on the GUI thread, not inside the post";
    Pump();
    ASSERT_EQ(running.handedOver.size(), 3u);
    // Each message carries its own path in its payload, so a later write to Param cannot change
    // what an earlier message delivers.
    EXPECT_EQ(running.handedOver[0], "/music/first.mp3") << "although Param already holds the second";
    EXPECT_EQ(running.handedOver[1], "/music/second.mp3");
    EXPECT_EQ(running.handedOver[2], "") << "a start without a file only shows the window";
    // Param ends as the last hand-over left it, the empty argument.
    EXPECT_EQ(Text("Param"), "");

    // A message that carries no path reads Param; without the key nothing is done at all.
    Store({{"Param", RegistryValue::String("/from/param.mp3")}});
    // A message with an empty payload takes its path from Param.
    EXPECT_EQ(TMainSettings::WMMypost({platform::WM_USER, 0, 0, ""}), "/from/param.mp3");
    store->SetTree({});
    // With the key gone WMMypost returns nullopt even for a message carrying a path.
    EXPECT_EQ(TMainSettings::WMMypost({platform::WM_USER, 0, 0, HandOverPayload("/x.mp3")}), std::nullopt);
}

TEST_F(StartupTest, ARelativeArgumentIsMadeAbsoluteBeforeItIsHandedOver) {
    // A relative path is joined to the folder: "song.mp3" in /home/u/music gives
    // /home/u/music/song.mp3.
    EXPECT_EQ(AbsoluteArgument("song.mp3", "/home/u/music"), "/home/u/music/song.mp3");
    // A leading "./" is dropped and a trailing slash on the folder is not doubled.
    EXPECT_EQ(AbsoluteArgument("./a/b.wav", "/home/u/"), "/home/u/a/b.wav");
    // ".." segments stay as written, because folding them would be wrong when a folder is a link.
    EXPECT_EQ(AbsoluteArgument("../x.m3u", "/home/u"), "/home/u/../x.m3u")
        << "no textual folding across links";
    EXPECT_EQ(AbsoluteArgument("/abs/c.mp3", "/home/u"), "/abs/c.mp3");
    // An empty argument stays empty, so a start without a file remains a start without a file.
    EXPECT_EQ(AbsoluteArgument("", "/home/u"), "");
    EXPECT_EQ(CurrentWorkingFolder(), std::filesystem::current_path().string());
}

TEST_F(StartupTest, APostFromAnotherUserIsRefused) {
    FakeMainWindow running(folder);
    running.settings.LoadSettings(running);
    // Any uid other than the service's own is a stranger.
    const std::uint32_t stranger = instances.OwnUid() + 1;
    EXPECT_FALSE(instances.PostToWindowAs(stranger, running.WindowHandle(), platform::WM_USER, 0, 0,
                                          HandOverPayload("/evil.mp3")));
    EXPECT_EQ(instances.RefusedCount(), 1);
    EXPECT_TRUE(instances.PostToWindowAs(instances.OwnUid(), running.WindowHandle(), platform::WM_USER, 0, 0,
                                         HandOverPayload("/ok.mp3")));
    Pump();
    ASSERT_EQ(running.handedOver.size(), 1u);
    EXPECT_EQ(running.handedOver[0], "/ok.mp3");
    // PeerMayPost allows only an identical uid; uid 0 is refused like any other.
    EXPECT_TRUE(platform::PeerMayPost(1000, 1000));
    EXPECT_FALSE(platform::PeerMayPost(0, 1000)) << "not even the superuser";
    EXPECT_FALSE(platform::PeerMayPost(1001, 1000));
}

// A clock that only moves when the loser waits; `onWait` lets the other instance act meanwhile.
struct FakeClock {
    // Time starts at the epoch and only the wait function moves it, so the clock measures exactly
    // the waits the loser asks for.
    std::chrono::steady_clock::time_point now{};
    std::chrono::milliseconds waited{0};
    int waits = 0;
    std::function<void(int)> onWait;
    // The now function reads the fake time; the wait function advances it by the requested
    // interval, adds to waited, counts the wait, then runs onWait with the new count.
    THandOverClock Clock() {
        return {[this] { return now; },
                [this](std::chrono::milliseconds interval) {
                    now += interval;
                    waited += interval;
                    ++waits;
                    if (onWait) {
                        onWait(waits);
                    }
                }};
    }
};

TEST_F(StartupTest, TheLoserOfTheMutexHandsOverWithinTwoSecondsAndWritesNothing) {
    // The running instance holds the mutex but has not shown its window: WH is not written yet.
    TMutexStep winner = FormCreateMutexStep("");
    ASSERT_EQ(winner.decision, TMutexStep::Decision::Continue);
    FakeMainWindow running(folder);
    ASSERT_EQ(HandOverToRunningInstance("/late.mp3"), TStartDecision::StartNormally);

    FakeClock clock;
    // On the third wait the running window loads its settings and publishes WH, so the loser's
    // next look finds it.
    clock.onWait = [&](int waits) {
        if (waits == 3) {
            running.settings.LoadSettings(running);
        }
    };
    const int writesBefore = store->WriteCount();
    // The loser keeps waiting for WH, then posts its path directly in the message payload.
    TMutexStep loser = FormCreateMutexStep("/late.mp3", clock.Clock());
    EXPECT_EQ(loser.decision, TMutexStep::Decision::ExitProcess);
    // The loser returns no mutex handle.
    EXPECT_FALSE(loser.mutex);
    EXPECT_TRUE(loser.handedOver);
    // Exactly three waits, ending at the one during which WH appeared.
    EXPECT_EQ(clock.waits, 3);
    EXPECT_EQ(store->WriteCount() - writesBefore, 2) << "only the winner's key and WH";
    EXPECT_EQ(Text("Param"), "(none)") << "the loser writes nothing";
    EXPECT_EQ(Text("WH"), platform::WindowHandleText(running.WindowHandle()));
    Pump();
    ASSERT_EQ(running.handedOver.size(), 1u);
    EXPECT_EQ(running.handedOver[0], "/late.mp3");

    // A winner that never shows: the loser gives up after the limit, still without writing.
    store->SetTree({});
    FakeClock idle;
    const int writes = store->WriteCount();
    TMutexStep giveUp = FormCreateMutexStep("/other.mp3", idle.Clock());
    EXPECT_EQ(giveUp.decision, TMutexStep::Decision::ExitProcess);
    EXPECT_FALSE(giveUp.handedOver);
    // The loser's waits add up to HandOverRetryLimit exactly, then it exits without a hand-over.
    EXPECT_EQ(idle.waited, HandOverRetryLimit);
    EXPECT_EQ(store->WriteCount(), writes);
    EXPECT_TRUE(store->Tree().keys.empty());

    // Once the winner's mutex is gone, the next instance wins.
    winner.mutex.reset();
    EXPECT_EQ(FormCreateMutexStep("").decision, TMutexStep::Decision::Continue);
}

} // namespace
} // namespace tunefold
