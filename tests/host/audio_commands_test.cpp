// rered info and rered play on audio files, which the media-control fallback plays (on the
// silent sink, so the run is the same on every machine).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/audio_file_writer.h"
#include "tests/support/player_fixture.h"
#include "tests/host/command_run.h"

namespace {

using Outcome = CommandRun;

class AudioCommands : public PlayerTest {
protected:
    // The variables are set for this one command only. The arguments reach the shell unchanged, so
    // callers must quote a path themselves, as "a tune.wav" with its space requires.
    Outcome Run(const std::string &arguments) {
        return RunCommandLine("RERED_AUDIO_SINK=silent RERED_CONFIG_DIR='" + (Scratch() / "config").string() + "' " +
                              RERED_HOST_PROGRAM + " " + arguments);
    }
    std::string Wave(const std::string &name) {
        const std::string path = (Scratch() / name).string();
        // 6615 frames at 22050 per second make 0.3 s. EXPECT is used because ASSERT cannot stand
        // in a function that returns a value.
        EXPECT_TRUE(WriteAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 6615)); // 300 ms
        return path;
    }
};

TEST_F(AudioCommands, InfoSaysTheFallbackPlaysTheFile) {
    const Outcome run = Run("info '" + Wave("a tune.wav") + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the media-control fallback plays it\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("length:    300 ms (0:00.3)\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("tempo:"), std::string::npos) << run.output; // a wave device has none
}

TEST_F(AudioCommands, PlayPlaysTheFileThroughToItsEnd) {
    const std::string path = Wave("a tune.wav");
    // The clock spans the whole process, start-up included. The lower bound therefore shows that
    // playing was not skipped, while the upper one leaves a slow machine ample room.
    const auto start = std::chrono::steady_clock::now();
    const Outcome run = Run("play --start 100 '" + path + "'");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the media-control fallback plays it\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("length: 0:00.3\n"), std::string::npos) << run.output;
    EXPECT_GE(took, std::chrono::milliseconds(200)); // the 200 ms from the start point, played
    EXPECT_LT(took, std::chrono::seconds(5));

    // 400 ms lies beyond the 300 ms file, so the command must refuse with status 1 and name both
    // the value given and the length.
    const Outcome beyond = Run("play --start 400 '" + path + "'");
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.output.find("--start 400 is past the end of the song (0:00.3)"), std::string::npos)
        << beyond.output;
}

} // namespace
