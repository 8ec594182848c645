// The driver's settings: the profile read as text, under what a host gives; where a SoundFont
// is looked for when none is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "driver/driver_settings.h"
#include "driver/sound_font_search.h"
#include "platform/kernel/profile.h"

namespace {

// The text that the fake profile returns whatever path it is asked for. It is a global because the
// backend holds a plain function pointer, which cannot carry state, so each test sets it before
// reading the settings.
std::string profileText;
std::optional<std::string> ReadProfile(const char *) { return profileText; }
const ProfileBackend fakeProfile{ReadProfile};

class DriverSettingsTest : public ::testing::Test {
protected:
    // The call returns the backend that was in place, and TearDown puts it back so that later
    // tests don't read the fake text.
    void SetUp() override { previous_ = SetProfileBackend(&fakeProfile); }
    void TearDown() override { SetProfileBackend(previous_); }

    const ProfileBackend *previous_ = nullptr;
};

} // namespace

// Each row changes one key and states all three results, so a bad value must neither take effect
// nor disturb its neighbours. The rows at 192000 and 192001 sit on both sides of the upper rate
// limit, and "48000Hz" shows that a number with trailing text is refused whole.
TEST_F(DriverSettingsTest, WideValuesAreReadWholeAndBadOnesKeepTheirDefault) {
    struct Case {
        const char *line;
        int rate, buffer, polyphony;
    } cases[] = {
        {"SampleRate=96000", 96000, 512, 256}, // the 16-bit reader gave 30464
        {"SampleRate=192000", 192000, 512, 256},
        {"SampleRate=192001", 44100, 512, 256},
        {"SampleRate=7999", 44100, 512, 256},
        {"SampleRate=48000Hz", 44100, 512, 256},
        {"SampleRate=", 44100, 512, 256},
        {"BufferSize=8192", 44100, 8192, 256},
        {"BufferSize=73728", 44100, 512, 256}, // 8192 once wrapped
        {"Polyphony=4096", 44100, 512, 4096},
        {"Polyphony=65552", 44100, 512, 256}, // 16 once wrapped
    };
    for (const Case &c : cases) {
        profileText = std::string("[VudOzaruvSetup]\n") + c.line + "\n";
        // No host settings are given, so the results come from the profile line or the defaults
        // alone.
        const DriverSettings settings = ReadDriverSettings({});
        EXPECT_EQ(settings.sampleRate, c.rate) << c.line;
        EXPECT_EQ(settings.bufferFrames, c.buffer) << c.line;
        EXPECT_EQ(settings.polyphony, c.polyphony) << c.line;
    }
}

TEST_F(DriverSettingsTest, GivenValuesStandBeforeTheProfileKeyByKey) {
    profileText = "[VudOzaruvSetup]\nSampleRate=22050\nReverb=0\nSoundFont=/profile.sf2\nGain=0.5\n";
    // The lower-case key still overrides SampleRate from the profile, so the match ignores case.
    // Reverb and SoundFont are not given and come through from the profile.
    const DriverSettings settings = ReadDriverSettings({{"samplerate", "96000"}, {"Chorus", "0"}, {"Gain", "2.5"}});
    EXPECT_EQ(settings.sampleRate, 96000);
    EXPECT_FALSE(settings.chorus);
    EXPECT_FALSE(settings.reverb) << "the profile's, where nothing was given";
    EXPECT_EQ(settings.soundFont, "/profile.sf2");
    EXPECT_FLOAT_EQ(settings.gain, 2.5f);

    struct Case {
        const char *key, *value;
        SettingCheck check;
    } cases[] = {
        {"SoundFont", "/x.sf3", SettingCheck::valid}, {"SoundFont", "", SettingCheck::badValue},
        {"Reverb", "1", SettingCheck::valid},         {"Reverb", "on", SettingCheck::badValue},
        {"Gain", "10", SettingCheck::valid},          {"Gain", "10.5", SettingCheck::badValue},
        {"Gain", "-1", SettingCheck::badValue},       {"Gain", "nan", SettingCheck::badValue},
        {"AvoidDOSmem", "0", SettingCheck::unknownKey}, // the library's, not the driver's
    };
    for (const Case &c : cases) EXPECT_EQ(CheckSetting(c.key, c.value), c.check) << c.key << "=" << c.value;
}

// The directory is set up so that a wrong search order or a mere existence check would pick
// another entry.
TEST(SoundFontSearchTest, TakesTheFirstReadableFileInOrderAndNamesEveryPlaceTried) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rered-sf-" + std::to_string(::getpid()));
    // A folder with a SoundFont's name: it exists but is no file, so the search has to pass over
    // it.
    std::filesystem::create_directories(dir / "folder.sf2");
    std::ofstream(dir / "second.sf3") << "x";
    std::ofstream(dir / "third.sf2") << "x";
    const std::vector<std::string> places = {(dir / "missing.sf3").string(), (dir / "folder.sf2").string(),
                                             (dir / "second.sf3").string(), (dir / "third.sf2").string()};
    const SoundFontSearch search = SearchSoundFont(places);
    EXPECT_EQ(search.found, places[2]);
    // The places looked at include the hit and stop there, so the fourth path is absent.
    EXPECT_EQ(search.looked, std::vector<std::string>(places.begin(), places.begin() + 3));
    EXPECT_TRUE(SearchSoundFont({places[0], places[1]}).found.empty());
    std::filesystem::remove_all(dir);

    const std::vector<std::string> usual = SoundFontPlaces("/usr/share/sounds/sf2/TimGM6mb.sf2");
    EXPECT_EQ(usual.front(), "/usr/share/sounds/sf2/TimGM6mb.sf2") << "the synthesizer's own default first";
    // The default stands at the front once and is not repeated further down the list.
    EXPECT_EQ(std::count(usual.begin(), usual.end(), usual.front()), 1);
    EXPECT_EQ(usual[1], "/usr/share/sounds/sf3/default-GM.sf3");
}
