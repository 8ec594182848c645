// The library and its driver print nothing of their own: failures come back as codes and words.
// Its own program, so that no JACK server of another test has quieted JACK in the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <rered/rered.h>
#include "tests/driver/loaded_driver.h"
#include "tests/support/smf_builder.h"

namespace {

// Everything written to standard output and standard error while it lives.
class CapturedOutput {
public:
    CapturedOutput() : file_(std::tmpfile()) {
        std::fflush(nullptr);
        for (int fd : {1, 2}) {
            saved_[fd - 1] = ::dup(fd);
            ::dup2(::fileno(file_), fd);
        }
    }
    ~CapturedOutput() {
        Restore();
        std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    std::string Text() {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    void Restore() {
        std::fflush(nullptr);
        for (int fd : {1, 2}) {
            if (saved_[fd - 1] < 0) continue;
            ::dup2(saved_[fd - 1], fd);
            ::close(saved_[fd - 1]);
            saved_[fd - 1] = -1;
        }
    }

    std::FILE *file_;
    int saved_[2] = {-1, -1};
};

class QuietDriver : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ::setenv("RERED_DRIVER_DIR", std::filesystem::path(RERED_DRIVER_PATH).parent_path().c_str(), 1);
        // A server name nobody runs: whatever JACK server the machine has stays out of it.
        ::setenv("JACK_DEFAULT_SERVER", ("rered-absent-" + std::to_string(::getpid())).c_str(), 1);
    }
    void TearDown() override {
        DriverTest::TearDown();
        ::unsetenv("RERED_DRIVER_DIR");
        ::unsetenv("JACK_DEFAULT_SERVER");
    }
};

TEST_F(QuietDriver, PlayingOnTheSynthesizerWithoutAJackServerPrintsNothing) {
    const std::string song =
        WriteFile("note.mid", smf::Song(480, {smf::Track().NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End()}));
    int16_t opened = 0;
    int16_t started = 0;
    CapturedOutput output;
    opened = SQPOPEN(song.c_str(), nullptr);
    started = SQPPLAYSTART(SYNTH_DEVICE, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SQPPLAYSTOP();
    SQPCLOSE();
    const std::string printed = output.Text();
    EXPECT_EQ(opened, RERED_OK);
    EXPECT_EQ(started, RERED_OK);
    EXPECT_EQ(printed, "");
}

TEST_F(QuietDriver, AFileThatIsNotASoundFontFailsWithWordsAndPrintsNothing) {
    const std::string notAFont = WriteFile("not.sf2", std::string("RIFF\x10\0\0\0sfbkLIST", 16));
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\nSoundFont=" + notAFont + "\n");
    int16_t opened = 0;
    CapturedOutput output;
    opened = driver.open();
    const std::string printed = output.Text();
    EXPECT_NE(opened, 0);
    EXPECT_NE(OpenError().find("not a SoundFont"), std::string::npos) << OpenError();
    EXPECT_EQ(printed, "");
}

} // namespace
