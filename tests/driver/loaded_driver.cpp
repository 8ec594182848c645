/*
 * Loads the driver and gives the driver tests their shared setup and helpers. SetUp fills the
 * table of entry points that the helpers call, and TearDown undoes what a test left in the driver.
 * The library handle is shared by all tests of the process, so the driver's own state passes from
 * one test to the next unless it is put back.
 */
#include "tests/driver/loaded_driver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/test_sound_font.h"

namespace {

void *handle = nullptr;

template <typename Fn> void Resolve(Fn &slot, const char *name) {
    slot = reinterpret_cast<Fn>(::dlsym(handle, name));
    // A fatal failure returns from this function only, so SetUp goes on to the remaining entries
    // and reports each missing name.
    ASSERT_NE(slot, nullptr) << name;
}

} // namespace

void DriverTest::SetUp() {
    PlayerTest::SetUp();
    // Loaded once per process and kept, as the library's two references would keep it.
    if (handle == nullptr) handle = ::dlopen(RERED_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    Resolve(driver.open, RERED_DRIVER_OPEN_ENTRY);
    Resolve(driver.close, RERED_DRIVER_CLOSE_ENTRY);
    Resolve(driver.send, RERED_DRIVER_SEND_ENTRY);
    Resolve(driver.openHosted, RERED_DRIVER_HOSTED_OPEN_ENTRY);
    Resolve(driver.closeHosted, RERED_DRIVER_HOSTED_CLOSE_ENTRY);
    Resolve(driver.sendHosted, RERED_DRIVER_HOSTED_SEND_ENTRY);
    Resolve(driver.getTrackLevel, RERED_DRIVER_LEVELS_ENTRY);
    Resolve(driver.setMasterVolume, RERED_DRIVER_SET_VOLUME_ENTRY);
    Resolve(driver.getMasterVolume, RERED_DRIVER_GET_VOLUME_ENTRY);
    Resolve(driver.getDriveMargin, RERED_DRIVER_MARGIN_ENTRY);
    Resolve(driver.pullAudio, RERED_DRIVER_PULL_ENTRY);
    Resolve(driver.sampleRate, RERED_DRIVER_RATE_ENTRY);
    Resolve(driver.setting, RERED_DRIVER_SETTING_ENTRY);
    Resolve(driver.openError, RERED_DRIVER_OPEN_ERROR_ENTRY);
    Resolve(driver.pullDelay, RERED_DRIVER_DELAY_ENTRY);
}

void DriverTest::TearDown() {
    // The null checks matter when SetUp failed: TearDown still runs then, with some or all entries
    // unresolved.
    if (driver.close != nullptr) driver.close();
    if (driver.setMasterVolume != nullptr) driver.setMasterVolume(256);
    if (driver.setting != nullptr) driver.setting(nullptr, nullptr); // the driver outlives the test

    PlayerTest::TearDown();
}

void DriverTest::OpenHostedDry() {
    WriteProfile(std::string("[VudOzaruvSetup]\nSoundFont=") + kTestSoundFont + "\n");
    ASSERT_EQ(driver.openHosted(44100, 1, 1, 0), 0);
    ASSERT_EQ(driver.sampleRate(), 44100u);
}

std::vector<float> DriverTest::Pull(int ms) {
    // 441 frames make 10 ms at 44100 Hz, so 50 ms gives 2205. The division drops a fraction: 1 ms
    // gives 44.
    const uint32_t frames = static_cast<uint32_t>(441 * ms / 10);
    std::vector<float> audio(2 * frames);
    EXPECT_EQ(driver.pullAudio(audio.data(), frames), static_cast<int32_t>(frames));
    return audio;
}

Levels DriverTest::ReadLevels() {
    Levels levels{};
    driver.getTrackLevel(levels.channel, levels.leftRight);
    return levels;
}

std::string DriverTest::OpenError() {
    // The first call, without a buffer, returns only the length. The second passes one byte more,
    // for the terminator, which lands on the string's own.
    std::string text(driver.openError(nullptr, 0), '\0');
    driver.openError(text.data(), static_cast<uint32_t>(text.size() + 1));
    return text;
}

float DriverTest::Peak(const std::vector<float> &interleaved, int side) {
    float peak = 0.0f;
    // side is 0 for left and 1 for right; steps of two stay on that side.
    for (size_t i = static_cast<size_t>(side); i < interleaved.size(); i += 2) peak = std::max(peak, std::fabs(interleaved[i]));
    return peak;
}
