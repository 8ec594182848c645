// The synthesizer opened without output, as a host that renders offline uses it.
#include <gtest/gtest.h>

#include "tests/driver/loaded_driver.h"

namespace {
// Note on/off on a channel: middle C, loud.
std::vector<uint8_t> NoteOn(int ch) { return {static_cast<uint8_t>(0x90 | ch), 60, 120}; }
// A control change carries two data bytes, the controller number and its value.
std::vector<uint8_t> Controller(int ch, uint8_t number, uint8_t value) {
    return {static_cast<uint8_t>(0xB0 | ch), number, value};
}
// A program change carries one data byte, so these messages are two bytes long.
std::vector<uint8_t> Program(int ch, uint8_t program) { return {static_cast<uint8_t>(0xC0 | ch), program}; }
} // namespace

// Walks one synthesizer through closed, open and closed again, checking what each entry point
// answers in each state. A second open of either kind is refused while the first is held.
TEST_F(DriverTest, OpenCloseAndOneSynthesizerAtATime) {
    EXPECT_EQ(driver.sampleRate(), 0u);
    EXPECT_EQ(driver.pullAudio(nullptr, 10), -1);
    // Ten stereo frames, left and right interleaved. The pull counts frames, not floats, so it
    // returns 10 for this buffer.
    float buffer[20];
    EXPECT_EQ(driver.pullAudio(buffer, 10), -1) << "nothing open";
    ASSERT_EQ(driver.openHosted(0, 0, 0, 0), 0);
    EXPECT_EQ(driver.sampleRate(), 44100u) << "the default rate";
    EXPECT_NE(driver.openHosted(0, 0, 0, 0), 0);
    EXPECT_NE(driver.open(), 0);
    EXPECT_EQ(driver.getDriveMargin(), 0) << "a host hears what it pulls at once";
    EXPECT_EQ(driver.pullAudio(buffer, 10), 10);
    driver.closeHosted();
    EXPECT_EQ(driver.pullAudio(buffer, 10), -1);
    EXPECT_EQ(driver.sendHosted(NoteOn(0).data(), 3), -1) << "sends after close go nowhere";
    Levels levels = ReadLevels();
    // With nothing open, the level of each of the 16 channels reads as zero.
    EXPECT_EQ(std::count(std::begin(levels.channel), std::end(levels.channel), 0), 16);
    driver.closeHosted(); // closing twice is harmless
}

// The delay is counted in frames, so it changes with the rate: 5 ms at 44100 Hz is 220.5 frames,
// expected as 221, and at 8000 Hz exactly 40.
TEST_F(DriverTest, PullDelayIsTheLimiterLookAheadUnlessTheProfileTurnsItOff) {
    struct Case {
        const char *profile;
        uint16_t rate;
        uint32_t delay;
    } cases[] = {
        {"", 44100, 221}, // 5 ms
        {"", 8000, 40},
        {"[VudOzaruvSetup]\nLimiter=0\n", 44100, 0},
    };
    for (const Case &c : cases) {
        WriteProfile(c.profile);
        // Runs at the start of each pass, so it also checks that the previous pass's close brought
        // the delay back to 0.
        EXPECT_EQ(driver.pullDelay(), 0u) << "nothing open";
        ASSERT_EQ(driver.openHosted(c.rate, 1, 1, 0), 0);
        EXPECT_EQ(driver.pullDelay(), c.delay) << c.profile << c.rate;
        driver.closeHosted();
    }
}

// A zero in the open's values leaves the choice to the profile or the default, and a value out of
// range fails the open instead of falling back.
TEST_F(DriverTest, OpenTakesProfileAndMwSpecValues) {
    WriteProfile("[VudOzaruvSetup]\nSampleRate=22050\n");
    struct Case {
        uint16_t mwSpec[4];
        int16_t openResultNonZero;
        uint32_t rate;
    } cases[] = {
        {{0, 0, 0, 0}, false, 22050},  // the profile's rate
        {{48000, 2, 2, 16}, false, 48000},
        {{7999, 0, 0, 0}, true, 0},    // below any sensible rate
        {{44100, 3, 0, 0}, true, 0},   // reverb switch out of range
        {{44100, 0, 3, 0}, true, 0},
        {{44100, 0, 0, 256}, true, 0}, // polyphony out of range
    };
    for (const Case &c : cases) {
        const int16_t result = driver.openHosted(c.mwSpec[0], c.mwSpec[1], c.mwSpec[2], c.mwSpec[3]);
        // Only zero or nonzero is compared, so the particular error code stays free to change.
        EXPECT_EQ(result != 0, c.openResultNonZero != 0) << c.mwSpec[0] << " " << c.mwSpec[1] << " " << c.mwSpec[2] << " " << c.mwSpec[3];
        // A refused open must leave no rate behind, hence 0 in those rows.
        EXPECT_EQ(driver.sampleRate(), c.rate);
        driver.closeHosted();
    }
}

TEST_F(DriverTest, MissingOrUnreadableSoundFontFailsTheOpen) {
    const std::string garbage = WriteFile("garbage.sf2", "RIFF\x04\0\0\0sfbk");
    const std::string unreadable = WriteFile("unreadable.sf2", "");
    // The file is empty as well, so the open still has to fail when the tests run as root and the
    // permissions are not enforced.
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    // The last entry is the scratch directory itself, a path that exists but is no file.
    for (const std::string &font : {(Scratch() / "missing.sf2").string(), garbage, unreadable, Scratch().string()}) {
        WriteProfile("[VudOzaruvSetup]\nSoundFont=" + font + "\nSilentOutput=1\n");
        EXPECT_NE(driver.open(), 0) << font;
        EXPECT_NE(driver.openHosted(0, 0, 0, 0), 0) << font;
        EXPECT_EQ(driver.sampleRate(), 0u);
    }
    // This profile names no SoundFont, so the open has to find one by itself.
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\n");
    EXPECT_EQ(driver.openHosted(0, 0, 0, 0), 0) << "the failures left nothing open";
}

// Plays one channel at a time, panned hard left, hard right and centre, and checks both the meters
// and the mixed audio against the pan.
TEST_F(DriverTest, LevelsComeOnlyFromTheChannelThatPlaysAndFollowPan) {
    OpenHostedDry();
    struct Case {
        int channel;
        uint8_t pan;
        bool leftSounds;
        bool rightSounds;
    } cases[] = {{3, 0, true, false}, {12, 127, false, true}, {7, 64, true, true}};
    for (const Case &c : cases) {
        SendHosted({0xFF}); // system reset: nothing sounds, every controller at its default
        // Half a second of audio lets the previous row's note die away and the meters fall, or its
        // channel would still read above zero here.
        Pull(500);
        SendHosted(Program(c.channel, 19)); // organ: no stereo samples of its own
        SendHosted(Controller(c.channel, 10, c.pan));
        SendHosted(NoteOn(c.channel));
        // Levels are measured on audio as it is made, so the note must be pulled before they are
        // read.
        const std::vector<float> audio = Pull(100);
        const Levels levels = ReadLevels();
        for (int ch = 0; ch < 16; ++ch) {
            if (ch == c.channel) continue;
            EXPECT_EQ(levels.channel[ch], 0) << "channel " << ch << " while " << c.channel << " plays";
            EXPECT_EQ(levels.Left(ch) + levels.Right(ch), 0) << ch;
        }
        EXPECT_GT(levels.channel[c.channel], 0);
        // A channel's single level is the louder of its two sides, not their sum or mean.
        EXPECT_EQ(levels.channel[c.channel], std::max(levels.Left(c.channel), levels.Right(c.channel)));
        // The threshold of 2 leaves room for a trace of signal on the side the pan has turned away
        // from.
        EXPECT_EQ(levels.Left(c.channel) > 2, c.leftSounds) << "pan " << int(c.pan) << " left " << int(levels.Left(c.channel));
        EXPECT_EQ(levels.Right(c.channel) > 2, c.rightSounds) << "pan " << int(c.pan) << " right " << int(levels.Right(c.channel));
        EXPECT_EQ(Peak(audio, 0) > 0.01f, c.leftSounds) << "the mix follows the pan too";
        EXPECT_EQ(Peak(audio, 1) > 0.01f, c.rightSounds);
    }
}

// The status byte 0x95 goes out once, and the two later calls hold only data bytes. The driver
// therefore has to remember the running status from one call to the next.
TEST_F(DriverTest, LevelsFallAfterTheNoteEndsByRunningStatus) {
    OpenHostedDry();
    SendHosted(Program(5, 19));
    SendHosted({0x95, 60, 100});
    SendHosted({62, 100}); // second note by running status, in a call of its own
    Pull(50);
    EXPECT_GT(ReadLevels().channel[5], 0);
    // A note on with velocity 0 counts as a note off, which lets both notes end without a new
    // status byte.
    SendHosted({60, 0, 62, 0}); // both off by running status
    Pull(1000);
    EXPECT_EQ(ReadLevels().channel[5], 0) << "a note off lost to running status would still sound";
}

// Each row sets the volume either through the entry point or by a master volume SysEx, then reads
// it back open and closed and compares the loudness with a render at full volume. The SysEx
// carries 14 bits, low seven first: 0x00 0x40 is 64 * 128 = 8192, half of the range, and reads
// back as 128 of 256. The row with 300 is cut to 256.
TEST_F(DriverTest, MasterVolumeRoundTripsAndScalesTheOutput) {
    struct Case {
        std::vector<uint8_t> sysEx; // empty: set through the entry point
        uint16_t set;
        uint16_t readBack;
    } cases[] = {
        {{}, 0, 0},
        {{}, 128, 128},
        {{}, 256, 256},
        {{}, 300, 256},
        {{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7}, 0, 128},
        {{0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7}, 0, 256},
        {{0xF0, 0x7F, 0x10, 0x04, 0x01, 0x00, 0x00, 0xF7}, 0, 0},
    };
    for (const Case &c : cases) {
        // SysEx rows start from 200, a value that none of them expects back, so the readback
        // proves that the message took effect.
        driver.setMasterVolume(c.sysEx.empty() ? c.set : 200);
        ASSERT_EQ(driver.openHosted(44100, 1, 1, 0), 0);
        if (!c.sysEx.empty()) SendHosted(c.sysEx);
        EXPECT_EQ(driver.getMasterVolume(), c.readBack) << c.set;
        SendHosted(NoteOn(0));
        const float peak = Peak(Pull(200), 0);
        driver.closeHosted();
        EXPECT_EQ(driver.getMasterVolume(), c.readBack) << "kept while closed";

        // The same note at full volume gives the reference peak. For the row with 128 the ratio
        // has to be near 128 / 256 = 0.5.
        driver.setMasterVolume(256);
        ASSERT_EQ(driver.openHosted(44100, 1, 1, 0), 0);
        SendHosted(NoteOn(0));
        const float fullPeak = Peak(Pull(200), 0);
        driver.closeHosted();
        // Guards the division below: a silent reference would make the ratio meaningless.
        ASSERT_GT(fullPeak, 0.01f);
        EXPECT_NEAR(peak / fullPeak, c.readBack / 256.0, 0.01) << c.set;
    }
}

// Turns a channel's volume down and shows that the reset restores it. Without the silent reading
// before the reset, the sound after it would prove nothing.
TEST_F(DriverTest, GmAndGsResetsResetTheSynthesizer) {
    OpenHostedDry();
    const std::vector<std::vector<uint8_t>> resets = {
        {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},                               // GM System On
        {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, // GS reset
    };
    for (const auto &reset : resets) {
        SendHosted(Controller(2, 7, 0)); // channel volume off
        SendHosted(NoteOn(2));
        Pull(100);
        EXPECT_EQ(ReadLevels().channel[2], 0) << "silenced before the reset";
        SendHosted(reset);
        Pull(1000); // what sounded has died away
        SendHosted(NoteOn(2));
        Pull(100);
        EXPECT_GT(ReadLevels().channel[2], 0) << "reset of " << reset.size() << " bytes brings the volume back";
        // Controller 123 ends the sounding note, and the long pull lets it fade, so the next reset
        // starts from silence on this channel.
        SendHosted({0xB2, 123, 0});
        Pull(1000);
    }
}

// Renders the same song twice through separate opens and asks for identical samples, so nothing
// left from the first render, reverb and chorus included, may reach the second.
TEST_F(DriverTest, HostedRenderIsDeterministicAndExactInLength) {
    // A small song: every 10 ms step sends what is due, then 441 frames are pulled.
    auto render = [&] {
        EXPECT_EQ(driver.openHosted(44100, 2, 2, 0), 0); // with reverb and chorus
        std::vector<float> song;
        for (int step = 0; step < 150; ++step) {
            // A new melody note starts every 200 ms, from 60 at step 0 to 67 at step 140. The
            // bytes from 0x99 on are a drum hit, sent in the same call.
            if (step % 20 == 0) SendHosted({0x90, static_cast<uint8_t>(60 + step / 20), 100, 0x99, 38, 90});
            // Comes 150 ms after the note on. Step 35 gives 60 + 35 / 20 = 61, the note that step
            // 20 started.
            if (step % 20 == 15) SendHosted({0x80, static_cast<uint8_t>(60 + step / 20), 0});
            const std::vector<float> chunk = Pull(10);
            song.insert(song.end(), chunk.begin(), chunk.end());
        }
        driver.closeHosted();
        return song;
    };
    const std::vector<float> first = render();
    const std::vector<float> second = render();
    // Two sides, 150 steps and 441 frames a step make 132300 floats.
    EXPECT_EQ(first.size(), 2u * 150 * 441);
    EXPECT_GT(Peak(first, 0), 0.01f);
    // The comparison is exact, with no tolerance for rounding.
    EXPECT_TRUE(first == second) << "two renders of one song differ";
}

// Shows the order of precedence: the open's own nonzero value, then the host's setting, then the
// profile. A null value forgets one key, and a null key forgets them all.
TEST_F(DriverTest, HostSettingsStandBeforeTheProfileUntilForgotten) {
    WriteProfile("[VudOzaruvSetup]\nSampleRate=22050\n");
    EXPECT_EQ(driver.setting("samplerate", "96000"), RERED_SETTING_TAKEN);
    // A refused value must not be kept, or it could affect the opens below.
    EXPECT_EQ(driver.setting("Polyphony", "5"), RERED_SETTING_BAD_VALUE);
    EXPECT_EQ(driver.setting("Loudness", "1"), RERED_SETTING_UNKNOWN);
    ASSERT_EQ(driver.openHosted(0, 0, 0, 0), 0);
    EXPECT_EQ(driver.sampleRate(), 96000u);
    driver.closeHosted();
    ASSERT_EQ(driver.openHosted(48000, 0, 0, 0), 0);
    EXPECT_EQ(driver.sampleRate(), 48000u) << "the open's own value still counts";
    driver.closeHosted();
    EXPECT_EQ(driver.setting("SampleRate", nullptr), RERED_SETTING_TAKEN);
    ASSERT_EQ(driver.openHosted(0, 0, 0, 0), 0);
    EXPECT_EQ(driver.sampleRate(), 22050u) << "forgotten: the profile's again";
    driver.closeHosted();

    const std::string missing = (Scratch() / "missing.sf2").string();
    ASSERT_EQ(driver.setting("SoundFont", missing.c_str()), RERED_SETTING_TAKEN);
    EXPECT_NE(driver.openHosted(0, 0, 0, 0), 0);
    // The text has to name both the path and the reason, so that a host can show it as it is.
    EXPECT_NE(OpenError().find(missing + " cannot be loaded: No such file"), std::string::npos) << OpenError();
    EXPECT_NE(driver.open(), 0) << "the real-time open takes it too";
    EXPECT_NE(OpenError().find(missing), std::string::npos) << OpenError();
    // Forgets the missing SoundFont too, without which the next open would fail again.
    driver.setting(nullptr, nullptr);
    ASSERT_EQ(driver.openHosted(0, 0, 0, 0), 0);
    // A successful open clears the text that the failed one left.
    EXPECT_EQ(OpenError(), "");
    driver.closeHosted();
}

TEST_F(DriverTest, GainScalesTheOutput) {
    auto peakWithGain = [&](const char *gain) {
        // The setting outlives the close, so each call replaces the one before. TearDown forgets
        // the last.
        driver.setting("Gain", gain);
        EXPECT_EQ(driver.openHosted(44100, 1, 1, 0), 0);
        SendHosted(NoteOn(0));
        const float peak = Peak(Pull(200), 0);
        driver.closeHosted();
        return peak;
    };
    const float normal = peakWithGain("1");
    ASSERT_GT(normal, 0.01f);
    EXPECT_NEAR(peakWithGain("0.5") / normal, 0.5, 0.01);
    EXPECT_LT(peakWithGain("0"), 1e-6f);
}

TEST_F(DriverTest, RatesAboveTheSynthesizersOwnKeepPitchAndLength) {
    // Rising zero crossings per second of a held square-wave note: its pitch at that rate.
    auto pitchAt = [&](uint32_t rate) {
        // The rate goes in as a setting because these rates do not fit in 16 bits. The zero in the
        // open below leaves the choice to it.
        EXPECT_EQ(driver.setting("SampleRate", std::to_string(rate).c_str()), RERED_SETTING_TAKEN);
        EXPECT_EQ(driver.openHosted(0, 1, 1, 0), 0);
        EXPECT_EQ(driver.sampleRate(), rate);
        SendHosted(Program(0, 80));
        SendHosted({0x90, 69, 110});
        // At 96000 Hz this holds 9600 frames, a tenth of a second, which are pulled and dropped so
        // that the count starts on the held note.
        std::vector<float> audio(2 * rate / 10);
        driver.pullAudio(audio.data(), rate / 10); // the attack
        // Exactly one second of frames, so the number of crossings is the pitch in Hz.
        audio.assign(2 * rate, 0.0f);
        EXPECT_EQ(driver.pullAudio(audio.data(), rate), static_cast<int32_t>(rate));
        driver.closeHosted();
        EXPECT_GT(Peak(audio, 0), 0.05f) << rate;
        int crossings = 0;
        bool below = false;
        for (size_t i = 0; i < audio.size(); i += 2) {
            // A crossing counts only after the signal has been below -0.01 and then rises above
            // 0.01, so ripple around zero is not counted twice.
            if (audio[i] < -0.01f) below = true;
            if (below && audio[i] > 0.01f) {
                ++crossings;
                below = false;
            }
        }
        return crossings;
    };
    const int direct = pitchAt(96000);
    EXPECT_NEAR(direct, 440, 5) << "A above middle C";
    // The tolerance of 3 is for crossings cut off at the ends. A conversion that changed pitch or
    // length would miss by far more, as half or double the rate gives 220 or 880.
    EXPECT_NEAR(pitchAt(192000), direct, 3) << "made at 96000 Hz and converted";
    EXPECT_NEAR(pitchAt(176400), direct, 3);
}
