// The wave-audio device behind the command interpreter, on the silent sink: its playback
// thread runs against the host's commands.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/audio/audio_sink.h"
#include "platform/media/mci_interpreter.h"
#include "platform/media/wave_device.h"
#include "tests/support/audio_file_writer.h"

using namespace legacy;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sends text commands to an interpreter that opens real files through OpenMciDeviceForFile. Each
// test writes its own audio into a private folder and mostly uses the alias "w", which Status
// relies on.
class WaveDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before a device is opened, so that the tests need no sound card.
        SetAudioSinkChoice(AudioSinkChoice::Silent);
        // Process id and test name together keep parallel runs and neighbouring tests from sharing
        // files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("rered-wave-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Devices are closed before their files are deleted, also when a failed ASSERT left a test
        // early. No reply is wanted, hence the null buffer with size 0.
        interpreter_.Execute("close all", nullptr, 0);
        std::filesystem::remove_all(folder_);
    }

    std::string Path(const std::string &name) const { return (folder_ / name).string(); }
    std::string Wave(const std::string &name, int rate, int64_t frames) {
        const std::string path = Path(name);
        // One channel of 16-bit samples; `frames` divided by `rate` gives the length in seconds.
        EXPECT_TRUE(WriteAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, frames));
        return path;
    }
    MCIERROR Send(const std::string &command) { return interpreter_.Execute(command.c_str(), reply_, sizeof reply_); }
    std::string Status(const std::string &item) {
        // A failed query is recorded but does not stop the test, and the text is still returned.
        EXPECT_EQ(Send("status w " + item), 0u) << item;
        return reply_;
    }
    // stoul throws on text without digits, so a failed query ends the test here.
    uint32_t Position() { return static_cast<uint32_t>(std::stoul(Status("position"))); }
    // Polls until the mode is no longer "playing"; the time that took.
    Clock::duration WaitUntilStopped(Clock::duration limit = 3s) {
        // The limit makes playback that hangs end in a failed check and not in an endless loop.
        const auto start = Clock::now();
        while (Status("mode") == "playing" && Clock::now() - start < limit) std::this_thread::sleep_for(2ms);
        return Clock::now() - start;
    }

    std::filesystem::path folder_;
    MciInterpreter interpreter_{OpenMciDeviceForFile};
    char reply_[128] = {};
};

TEST_F(WaveDeviceTest, OpensEveryDecodableFormatWithItsExactLength) {
    struct Case {
        const char *name;
        int format;
        int rate;
        int channels;
        int64_t frames;
        const char *length;
    };
    // Lengths are whole milliseconds, rounded down: 13231 frames at 44100 a second are 300.02 ms
    // and give 300, while 27562 at 22050 are 1249.98 ms and give 1249.
    const Case cases[] = {
        {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 24000, "500"},
        {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 2, 13231, "300"},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 27562, "1249"},
        {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 17640, "400"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteAudioFile(Path(c.name), c.format, c.rate, c.channels, c.frames));
        ASSERT_EQ(Send("open \"" + Path(c.name) + "\" alias w"), 0u);
        EXPECT_EQ(Status("length"), c.length);
        EXPECT_EQ(Status("mode"), "stopped");
        EXPECT_EQ(Status("position"), "0");
        // The alias must be free again before the next case opens its file as "w".
        EXPECT_EQ(Send("close w"), 0u);
    }
    // MP3 where the installed libsndfile writes it; the encoder pads, so only near the length.
    if (WriteAudioFile(Path("a.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 44100)) {
        ASSERT_EQ(Send("open \"" + Path("a.mp3") + "\" alias w"), 0u);
        // 44100 frames at 44100 a second are 1000 ms; the 100 ms either way is for the padding.
        EXPECT_NEAR(std::stoi(Status("length")), 1000, 100);
    }
}

TEST_F(WaveDeviceTest, RefusesWhatIsNotAnAudioFile) {
    std::ofstream(Path("text.wav")) << "just some words, not audio";
    std::ofstream(Path("empty.wav")).flush();
    // The count is passed because the text holds zero bytes, at which a plain C string would end.
    std::ofstream(Path("song.mid"), std::ios::binary) << std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    std::ofstream(Path("song.rmi"), std::ios::binary) << std::string("RIFF\4\0\0\0RMID", 12);
    // The fifo gets no writer, so an open that waited for one would hang the test.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // A wave header claiming 2^31-1 samples a second: decoding 10 ms of that is refused.
    const std::string huge = std::string("RIFF\x44\x01\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24) +
                             std::string("\xff\xff\xff\x7f\xfe\xff\xff\xff\x02\0\x10\0data\x90\x01\0\0", 20) +
                             std::string(400, '\0');
    std::ofstream(Path("huge-rate.wav"), std::ios::binary) << huge;
    // A valid file, so the cases that name it fail through the device type alone.
    const std::string wave = Wave("ok.wav", 8000, 800);
    struct Case {
        std::string command;
        MCIERROR error;
    };
    // With no type given, the content decides: MIDI data asks for a device that is not installed.
    // Naming waveaudio overrides that, and the same song.mid is then just an invalid wave file.
    // "sequencer" is known but not installed, while "cdaudio" is no accepted name.
    const Case cases[] = {
        {"open \"" + Path("missing.wav") + "\" alias w", MCIERR_FILE_NOT_FOUND},
        {"open \"" + Path("text.wav") + "\" alias w", MCIERR_INVALID_FILE},
        {"open \"" + Path("empty.wav") + "\" alias w", MCIERR_INVALID_FILE},
        {"open \"" + Path("huge-rate.wav") + "\" alias w", MCIERR_INVALID_FILE},
        {"open \"" + folder_.string() + "\" alias w", MCIERR_INVALID_FILE},
        {"open \"" + Path("fifo") + "\" alias w", MCIERR_INVALID_FILE}, // at once, no writer awaited
        {"open \"" + Path("song.mid") + "\" alias w", MCIERR_DEVICE_NOT_INSTALLED},
        {"open \"" + Path("song.rmi") + "\" alias w", MCIERR_DEVICE_NOT_INSTALLED},
        {"open \"" + Path("song.mid") + "\" alias w type waveaudio", MCIERR_INVALID_FILE},
        {"open \"" + wave + "\" alias w type sequencer", MCIERR_DEVICE_NOT_INSTALLED},
        {"open \"" + wave + "\" alias w type cdaudio", MCIERR_INVALID_DEVICE_NAME},
    };
    for (const Case &c : cases) EXPECT_EQ(Send(c.command), c.error) << c.command;
    EXPECT_EQ(Send("status w mode"), MCIERR_INVALID_DEVICE_NAME); // none of them stayed open
    // The type is matched without regard to case, and the alias is free although so many opens
    // with it failed.
    EXPECT_EQ(Send("open \"" + wave + "\" alias w type WaveAudio"), 0u);
    // Tempo is refused both for reading and for setting; the file stays open and usable.
    EXPECT_EQ(Send("status w tempo"), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(Send("set w tempo 90"), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(Send("set w time format milliseconds"), 0u);
    EXPECT_EQ(Status("ready"), "true");
}

TEST_F(WaveDeviceTest, PlaysAtTheClocksPacePausesAndStopsAtTheEnd) {
    ASSERT_EQ(Send("open \"" + Wave("w.wav", 48000, 19200) + "\" alias w"), 0u); // 400 ms
    // Taken before the play command, so the measured time cannot come out shorter than the
    // playback.
    const auto start = Clock::now();
    ASSERT_EQ(Send("play w"), 0u);
    EXPECT_EQ(Status("mode"), "playing");
    std::this_thread::sleep_for(100ms);
    const uint32_t early = Position();
    // Read after the position, so a delay between the two lines only loosens the bound.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GT(early, 0u);
    EXPECT_LE(early, elapsed + 10); // never ahead of the clock by more than a chunk

    ASSERT_EQ(Send("pause w"), 0u);
    EXPECT_EQ(Status("mode"), "paused");
    const uint32_t paused = Position();
    std::this_thread::sleep_for(60ms);
    // The position must stand still through the pause, not merely be reported as paused.
    EXPECT_EQ(Position(), paused);
    ASSERT_EQ(Send("resume w"), 0u);
    EXPECT_EQ(Status("mode"), "playing");

    WaitUntilStopped();
    const auto took = Clock::now() - start;
    EXPECT_EQ(Status("mode"), "stopped");
    // Playback that reaches the end leaves the position at the full length: 19200 / 48000 s = 400
    // ms.
    EXPECT_EQ(Position(), 400u);
    // The sum is 460 ms, so the bound leaves 20 ms of slack.
    EXPECT_GE(took, 440ms); // 400 ms of audio and the 60 ms pause
    EXPECT_LT(took, 1500ms);
}

TEST_F(WaveDeviceTest, SeeksStopsAndPlaysARange) {
    ASSERT_EQ(Send("open \"" + Wave("w.wav", 44100, 44100) + "\" alias w"), 0u); // 1000 ms
    ASSERT_EQ(Send("seek w to 123"), 0u);
    // 123 ms at 44100 frames a second is 5424.3 frames. Going back from the whole frame 5424 gives
    // 122.99 ms, which would round down to 122.
    EXPECT_EQ(Position(), 123u); // exact, even where 123 ms is not a whole frame
    EXPECT_EQ(Send("seek w to end"), 0u);
    EXPECT_EQ(Position(), 1000u);
    // The length itself, 1000, is a valid place to seek to; one millisecond more is not, and the
    // refused seek leaves the position alone.
    EXPECT_EQ(Send("seek w to 1001"), MCIERR_OUTOFRANGE);
    EXPECT_EQ(Position(), 1000u);
    EXPECT_EQ(Send("seek w to start"), 0u);
    EXPECT_EQ(Position(), 0u);

    // The range is checked against itself as well as the length: first an end before its start,
    // then a start past the 1000 ms.
    EXPECT_EQ(Send("play w from 900 to 800"), MCIERR_OUTOFRANGE);
    EXPECT_EQ(Send("play w from 1200"), MCIERR_OUTOFRANGE);
    ASSERT_EQ(Send("play w from 800 to 880"), 0u);
    const auto took = WaitUntilStopped();
    // Playback stops at the requested end and not at the end of the file.
    EXPECT_EQ(Position(), 880u);
    // The range lasts 80 ms; 20 ms less is accepted.
    EXPECT_GE(took, 60ms);

    // A seek while playing stops there; a stop keeps the position.
    ASSERT_EQ(Send("play w from 100"), 0u);
    ASSERT_EQ(Send("seek w to 500"), 0u);
    EXPECT_EQ(Status("mode"), "stopped");
    std::this_thread::sleep_for(30ms);
    // Still 500 after the wait, so the playback thread did not move the position on after the
    // seek.
    EXPECT_EQ(Position(), 500u);
    ASSERT_EQ(Send("play w"), 0u);
    std::this_thread::sleep_for(80ms);
    ASSERT_EQ(Send("stop w"), 0u);
    const uint32_t stopped = Position();
    // Play without "from" went on from 500 and not from the start.
    EXPECT_GT(stopped, 500u);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(Position(), stopped);
    EXPECT_EQ(Status("mode"), "stopped");

    // Closing while it plays ends the playback thread at once.
    ASSERT_EQ(Send("play w from 0"), 0u);
    const auto closing = Clock::now();
    EXPECT_EQ(Send("close w"), 0u);
    // About 1000 ms of audio were left, so a close that played to the end would take too long.
    EXPECT_LT(Clock::now() - closing, 500ms); // not the second the song has left
}

// Two threads send commands to one interpreter while the device's own playback thread moves the
// position.
TEST_F(WaveDeviceTest, QueriesFromAnotherThreadWhilePlaying) {
    ASSERT_EQ(Send("open \"" + Wave("w.wav", 16000, 4000) + "\" alias w"), 0u); // 250 ms
    ASSERT_EQ(Send("play w"), 0u);
    std::thread reader([this] {
        // Each thread has its own buffer; sharing `reply_` would let one answer overwrite the
        // other.
        char reply[32];
        uint32_t last = 0;
        for (int i = 0; i < 200; ++i) {
            // A failed ASSERT inside the lambda leaves just the lambda, so the join below is still
            // reached.
            ASSERT_EQ(interpreter_.Execute("status w position", reply, sizeof reply), 0u);
            const uint32_t now = static_cast<uint32_t>(std::stoul(reply));
            EXPECT_GE(now, last); // never runs backwards while only playing
            last = now;
            std::this_thread::sleep_for(1ms);
        }
    });
    // At least 100 ms of mode queries overlap the reader's 200 position queries, which take at
    // least 200 ms.
    for (int i = 0; i < 20; ++i) {
        char reply[32];
        interpreter_.Execute("status w mode", reply, sizeof reply);
        std::this_thread::sleep_for(5ms);
    }
    // Must come before the test ends: the reader uses the fixture's interpreter, and a std::thread
    // destroyed while joinable ends the process.
    reader.join();
}

} // namespace
