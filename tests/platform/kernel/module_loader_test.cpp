/*
 * Driver modules are loaded by name from real folders, their entries looked up, and the handles
 * freed again. The tests steer the search through RERED_DRIVER_DIR, the current directory and the
 * path given for the library, then check which file is found or which loader code comes back. The
 * last test runs the recording driver through the loader, calling its entries through typed
 * pointers and reading back its log. The fixture supplies a scratch folder and checks after each
 * test that no module is still held.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <rered/rered_driver.h>
#include "platform/kernel/module_loader.h"
#include "tests/support/recording_driver_control.h"

using namespace legacy;

namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder and puts the current directory back, since some tests move into
// the scratch folder.
class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        scratch_ = fs::temp_directory_path() / ("rered-loader-" + std::to_string(::getpid()));
        fs::create_directories(scratch_);
        original_ = fs::current_path();
    }
    void TearDown() override {
        // Leave the scratch folder before it is deleted, or the process would be left in a
        // directory that no longer exists.
        fs::current_path(original_);
        fs::remove_all(scratch_);
        // A test that forgets a FreeLibrary fails here, even when its own checks passed.
        EXPECT_EQ(ModulesHeld(), 0u);
    }
    fs::path scratch_;
    fs::path original_;
};

TEST_F(ModuleLoaderTest, LoadsFromTheDriverFolderAndResolvesByName) {
    RecordingDriver driver;
    const HMODULE16 first = LoadLibrary("ZOVAVODU.DRV");
    const HMODULE16 second = LoadLibrary("ZOVAVODU.DRV");
    // Values from FIRST_MODULE_HANDLE up are handles; a failed load returns a loader code instead,
    // so this is the test for success.
    ASSERT_GE(first, FIRST_MODULE_HANDLE);
    ASSERT_GE(second, FIRST_MODULE_HANDLE);
    EXPECT_NE(first, second); // each load is its owner's to free
    EXPECT_NE(GetProcAddress(first, RERED_DRIVER_OPEN_ENTRY), nullptr);
    EXPECT_EQ(GetProcAddress(first, "NOSUCHENTRY"), nullptr);
    FreeLibrary(first);
    // Freeing one handle ends lookups through it, while the second handle to the same driver goes
    // on working.
    EXPECT_EQ(GetProcAddress(first, RERED_DRIVER_OPEN_ENTRY), nullptr);
    EXPECT_NE(GetProcAddress(second, RERED_DRIVER_HOSTED_SEND_ENTRY), nullptr);
    FreeLibrary(second);
    FreeLibrary(second); // a second free of a released handle is ignored
    FreeLibrary(5);
    // A caller that passes a failed load's code straight to GetProcAddress gets null.
    EXPECT_EQ(GetProcAddress(LOADER_FILE_NOT_FOUND, RERED_DRIVER_OPEN_ENTRY), nullptr);
}

TEST_F(ModuleLoaderTest, RefusesAnythingButABareNameInTheTrustedFolder) {
    RecordingDriver driver;
    // The names with a slash end in the real driver's file name, so cutting them down to their
    // last part would wrongly load it.
    for (const char *name : {"", ".", "..", "../driver/ZOVAVODU.DRV", "/tmp/ZOVAVODU.DRV", "sub/ZOVAVODU.DRV",
                             "NOSUCH.DRV"}) {
        EXPECT_EQ(LoadLibrary(name), LOADER_FILE_NOT_FOUND) << name;
    }
    EXPECT_EQ(LoadLibrary(nullptr), LOADER_FILE_NOT_FOUND);

    std::ofstream(scratch_ / "NOTCODE.DRV") << "not a shared object";
    ::setenv("RERED_DRIVER_DIR", scratch_.c_str(), 1);
    // The file is found but is no shared object, which gives a different code from a missing file.
    EXPECT_EQ(LoadLibrary("NOTCODE.DRV"), LOADER_BAD_FORMAT);
}

TEST_F(ModuleLoaderTest, NeverLooksInTheCurrentDirectory) {
    // A genuine driver lies in the current directory, so a lookup there would succeed and fail the
    // checks below.
    fs::copy_file(RecordingDriver::Folder() + "/ZOVAVODU.DRV", scratch_ / "ZOVAVODU.DRV");
    fs::current_path(scratch_);
    fs::create_directories(scratch_ / "empty");
    ::setenv("RERED_DRIVER_DIR", (scratch_ / "empty").c_str(), 1);
    EXPECT_EQ(LoadLibrary("ZOVAVODU.DRV"), LOADER_FILE_NOT_FOUND);
    // Without the variable the folder is the one holding our own code: the test program's.
    ::unsetenv("RERED_DRIVER_DIR");
    EXPECT_EQ(FindModule("ZOVAVODU.DRV"), "");
    EXPECT_EQ(LoadLibrary("ZOVAVODU.DRV"), LOADER_FILE_NOT_FOUND);
}

// Installed, the library sits in a libdir and its driver in rered/ below it; in a build tree
// they sit side by side. Nothing else is ever looked at.
TEST_F(ModuleLoaderTest, FindsTheDriverBesideTheLibraryElseInItsReredFolder) {
    // What is put into the library's folder for a case: nothing, a file beside the library, a file
    // in rered/, or a folder bearing the module's name.
    enum Place { none, beside, below, besideAsFolder };
    struct Case {
        const char *what;
        std::vector<Place> layout;
        // When true, RERED_DRIVER_DIR points at an empty folder, so files in the library's folder
        // must not be found.
        bool driverDirSet;
        const char *expected; // relative to the library's folder; null: not found
    };
    const Case cases[] = {
        {"installed layout", {below}, false, "rered/ZOVAVODU.DRV"},
        {"build tree", {beside}, false, "ZOVAVODU.DRV"},
        {"beside wins", {beside, below}, false, "ZOVAVODU.DRV"},
        {"a folder of that name is no module", {besideAsFolder, below}, false, "rered/ZOVAVODU.DRV"},
        {"nowhere", {}, false, nullptr},
        {"the variable is the only place when set", {beside, below}, true, nullptr},
    };
    ::unsetenv("RERED_DRIVER_DIR");
    for (const Case &c : cases) {
        const fs::path root = scratch_ / "case";
        // Cases share one root, so what the last case wrote must go first or it would be found in
        // this one.
        fs::remove_all(root);
        const fs::path lib = root / "lib";
        // The rered folder exists in every case, so a miss comes from the absent file and not from
        // an absent folder.
        fs::create_directories(lib / "rered");
        fs::create_directories(root / "empty");
        for (Place place : c.layout) {
            // One byte is enough: these calls find a file and do not load it.
            if (place == beside) std::ofstream(lib / "ZOVAVODU.DRV") << "x";
            if (place == below) std::ofstream(lib / "rered" / "ZOVAVODU.DRV") << "x";
            if (place == besideAsFolder) fs::create_directories(lib / "ZOVAVODU.DRV");
        }
        if (c.driverDirSet) ::setenv("RERED_DRIVER_DIR", (root / "empty").c_str(), 1);
        // The library's path is just text here; no librered.so.1 is created.
        const std::string found = FindModuleBeside((lib / "librered.so.1").string(), "ZOVAVODU.DRV");
        const std::string places = ModuleSearchPlaces((lib / "librered.so.1").string(), "ZOVAVODU.DRV");
        ::unsetenv("RERED_DRIVER_DIR");
        // For the installed layout the file is written to lib/rered/ZOVAVODU.DRV and that full
        // path must come back; a null expectation stands for the empty string.
        EXPECT_EQ(found, c.expected != nullptr ? (lib / c.expected).string() : "") << c.what;
        // A miss names where it looked: the variable's folder, else the library's.
        const fs::path looked = c.driverDirSet ? root / "empty" : lib / "librered.so.1";
        if (c.expected == nullptr) {
            EXPECT_NE(places.find(looked.string()), std::string::npos) << c.what << ": " << places;
        }
    }
    // A library the dynamic loader names without a folder gives no place to vouch for.
    std::ofstream(scratch_ / "ZOVAVODU.DRV") << "x";
    // The driver's name now exists in the current directory, so treating the bare library name as
    // relative to it would give a hit.
    fs::current_path(scratch_);
    EXPECT_EQ(FindModuleBeside("librered.so.1", "ZOVAVODU.DRV"), "");
}

// The recording driver is what every driver test stands on: it must record and answer as told.
TEST_F(ModuleLoaderTest, RecordingDriverRecordsAndAnswersAsTold) {
    RecordingDriver driver;
    // The second value, 7, is what the hosted open returns further down.
    driver.SetOpenResults(0, 7);
    driver.SetMasterVolume(130);
    driver.SetDriveMargin(42);
    std::array<uint8_t, 16> levels{};
    std::array<uint8_t, 32> leftRight{};
    // One mark inside the first array and one in the last slot of the second show that the values
    // arrive at their own index and that all 32 bytes are carried.
    levels[3] = 99;
    leftRight[31] = 5;
    driver.SetLevels(levels, leftRight);
    // Must come before the lookup below: the named entry is then reported as absent, as with a
    // driver that does not export it.
    driver.Lack({RERED_DRIVER_HOSTED_CLOSE_ENTRY});

    const HMODULE16 module = LoadLibrary("ZOVAVODU.DRV");
    ASSERT_GE(module, FIRST_MODULE_HANDLE);
    EXPECT_EQ(GetProcAddress(module, RERED_DRIVER_HOSTED_CLOSE_ENTRY), nullptr);
    auto open = reinterpret_cast<OpenHostedSynthFn>(GetProcAddress(module, RERED_DRIVER_HOSTED_OPEN_ENTRY));
    auto send = reinterpret_cast<SendMidiBytesFn>(GetProcAddress(module, RERED_DRIVER_SEND_ENTRY));
    auto getLevels = reinterpret_cast<GetTrackLevelFn>(GetProcAddress(module, RERED_DRIVER_LEVELS_ENTRY));
    auto getVolume = reinterpret_cast<GetMasterVolumeFn>(GetProcAddress(module, RERED_DRIVER_GET_VOLUME_ENTRY));
    auto setVolume = reinterpret_cast<SetMasterVolumeFn>(GetProcAddress(module, RERED_DRIVER_SET_VOLUME_ENTRY));
    auto margin = reinterpret_cast<GetDriveMarginFn>(GetProcAddress(module, RERED_DRIVER_MARGIN_ENTRY));
    // Stop here if an entry is missing, as the calls below go through these pointers.
    ASSERT_TRUE(open && send && getLevels && getVolume && setVolume && margin);

    EXPECT_EQ(open(0x1234, 1, 2, 255), 7);
    const uint8_t bytes[] = {0x90, 0x3C, 0x64};
    send(bytes, 3);
    uint8_t gotLevels[16] = {};
    uint8_t gotLeftRight[32] = {};
    getLevels(gotLevels, gotLeftRight);
    EXPECT_EQ(gotLevels[3], 99);
    EXPECT_EQ(gotLeftRight[31], 5);
    EXPECT_EQ(getVolume(), 130);
    // 256 does not fit in a byte, so a volume cut to 8 bits would read back as 0.
    setVolume(256);
    EXPECT_EQ(getVolume(), 256);
    EXPECT_EQ(margin(), 42);
    FreeLibrary(module);

    // The log outlives the library's own unload.
    const std::vector<DriverCall> calls = driver.Calls();
    // Open, send, levels, get volume, set volume, get volume and margin make seven; looking up
    // entries is not logged.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].name, RERED_DRIVER_HOSTED_OPEN_ENTRY);
    EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{0x1234, 1, 2, 255}));
    EXPECT_EQ(calls[1].name, RERED_DRIVER_SEND_ENTRY);
    EXPECT_EQ(calls[1].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    // Index 4 is the set-volume call, between the two reads of the volume.
    EXPECT_EQ(calls[4].args, (std::vector<uint32_t>{256}));
    driver.ClearLog();
    EXPECT_TRUE(driver.Calls().empty());
}

} // namespace
