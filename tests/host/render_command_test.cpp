// rered render end to end: the program, the library and the synthesizer driver as shipped.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/rered.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"
#include "tests/host/command_run.h"

namespace {

CommandRun RunRender(const std::string &arguments) {
    return RunCommandLine(std::string(RERED_HOST_PROGRAM) + " render " + arguments);
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Wave {
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    int peak = 0;
    int64_t fullScale = 0; // samples at 32767 or -32768 (or -32767)
};

Wave ReadWave(const std::string &path) {
    Wave wave;
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return wave;
    wave.rate = info.samplerate;
    wave.channels = info.channels;
    wave.frames = info.frames;
    std::vector<short> samples(4096);
    sf_count_t got = 0;
    while ((got = sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            const int size = std::abs(int{samples[i]});
            wave.peak = std::max(wave.peak, size);
            wave.fullScale += size >= 32767 ? 1 : 0;
        }
    }
    sf_close(file);
    return wave;
}

class RenderCommandTest : public PlayerTest {};

} // namespace

TEST_F(RenderCommandTest, CorpusSongLastsItsLengthPlusTheTailAndRendersAlikeTwice) {
    const std::string song = CorpusPath("pianobooster/BeginnerCourse-01-StartWithMiddleC.mid");
    if (song.empty()) GTEST_SKIP() << "the corpus is not beside the project";
    uint32_t lengthMs = 0;
    ASSERT_EQ(SQPOPEN(song.c_str(), &lengthMs), 0);
    SQPCLOSE();

    const std::string first = (Scratch() / "first.wav").string();
    const std::string second = (Scratch() / "second.wav").string();
    const std::string picture = (Scratch() / "levels.png").string();
    const CommandRun run = RunRender(song + " -o " + first + " --tail 1000 --meters " + picture);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("x real time"), std::string::npos) << run.output;
    ASSERT_EQ(RunRender(song + " --tail 1000 --output " + second).status, 0);

    const Wave wave = ReadWave(first);
    EXPECT_EQ(wave.rate, 44100);
    EXPECT_EQ(wave.channels, 2);
    const int64_t expected = (int64_t{lengthMs} + 1000) * 441 / 10;
    EXPECT_LE(std::llabs(wave.frames - expected), 441) << "the song ends within one step of its length";
    EXPECT_GT(wave.peak, 1000) << "audible";
    EXPECT_TRUE(ReadAll(first) == ReadAll(second)) << "two renders differ";
    EXPECT_EQ(ReadAll(picture).substr(0, 8), "\x89PNG\r\n\x1A\n");
}

TEST_F(RenderCommandTest, RateAndTailShapeTheFile) {
    smf::Track track;
    track.Tempo(0, 500000).NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End(0); // half a second
    const std::string song = WriteFile("short.mid", smf::Song(480, {track}));
    const std::string out = (Scratch() / "out.wav").string();
    struct Case {
        const char *options;
        int rate;
        int64_t framesAtLeast, framesAtMost;
    } cases[] = {
        {"--rate 22050 --tail 0", 22050, 22050 / 2 - 221, 22050 / 2 + 221},
        {"--rate 8000 --tail 2000", 8000, 20000 - 80, 20000 + 80},
    };
    for (const Case &c : cases) {
        const CommandRun run = RunRender(song + " -o " + out + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.output;
        const Wave wave = ReadWave(out);
        EXPECT_EQ(wave.rate, c.rate) << c.options;
        EXPECT_GE(wave.frames, c.framesAtLeast) << c.options;
        EXPECT_LE(wave.frames, c.framesAtMost) << c.options;
    }
}

TEST_F(RenderCommandTest, ReportsWhatCannotBeDone) {
    smf::Track track;
    track.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(0);
    const std::string song = WriteFile("song.mid", smf::Song(96, {track}));
    const std::string out = (Scratch() / "out.wav").string();
    struct Case {
        std::string arguments;
        std::string profile;
        int status;
        const char *says;
    } cases[] = {
        {song, "", 2, "where to?"},
        {"-o " + out, "", 2, "which file?"},
        {song + " -o " + out + " --rate 100", "", 2, "--rate"},
        {song + " -o " + out + " --tail -5", "", 2, "--tail"},
        {song + " -o " + out + " --frobnicate", "", 2, "unknown"},
        {(Scratch() / "absent.mid").string() + " -o " + out, "", 1, "cannot be opened"},
        {WriteFile("text.mid", "not music at all") + " -o " + out, "", 1, "not"},
        {song + " -o " + out, "[VudOzaruvSetup]\nSoundFont=" + (Scratch() / "none.sf2").string() + "\n", 1,
         "cannot start"},
        {song + " -o " + (Scratch() / "no/such/folder/out.wav").string(), "", 1, "cannot write"},
    };
    for (const Case &c : cases) {
        WriteProfile(c.profile);
        const CommandRun run = RunRender(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

TEST_F(RenderCommandTest, TheLimiterKeepsADenseSongBelowFullScaleAndLeavesAQuietOneAlone) {
    // Every melodic channel an organ chord of eight notes at full velocity and volume.
    smf::Track dense;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        if (ch == 9) continue;
        dense.Channel(0, static_cast<uint8_t>(0xC0 | ch), {19}).Channel(0, static_cast<uint8_t>(0xB0 | ch), {7, 127});
        for (uint8_t n = 0; n < 8; ++n) dense.NoteOn(0, ch, static_cast<uint8_t>(48 + 3 * n), 127);
    }
    dense.End(480);
    smf::Track quiet;
    quiet.NoteOn(0, 0, 60, 50).NoteOn(120, 0, 67, 50).NoteOff(360, 0, 60).NoteOff(0, 0, 67).End(0);
    const std::string out = (Scratch() / "out.wav").string();
    const auto render = [&](const std::string &song, bool limiter, Wave &wave) {
        WriteProfile(limiter ? "" : "[VudOzaruvSetup]\nLimiter=0\n");
        const CommandRun run = RunRender(WriteFile("song.mid", song) + " -o " + out + " --tail 500");
        EXPECT_EQ(run.status, 0) << run.output;
        wave = ReadWave(out);
        return ReadAll(out);
    };

    Wave limited, unlimited;
    render(smf::Song(480, {dense}), true, limited);
    render(smf::Song(480, {dense}), false, unlimited);
    ASSERT_GT(unlimited.fullScale, 1000) << "the song is loud enough to clip";
    EXPECT_EQ(limited.fullScale, 0);
    EXPECT_GT(limited.peak, 30000) << "limited, not muted";
    EXPECT_EQ(limited.frames, unlimited.frames);

    Wave on, off;
    const std::string withLimiter = render(smf::Song(480, {quiet}), true, on);
    const std::string without = render(smf::Song(480, {quiet}), false, off);
    EXPECT_GT(on.peak, 100) << "audible";
    EXPECT_TRUE(withLimiter == without) << "a song below the threshold renders bit for bit, in time";
}
