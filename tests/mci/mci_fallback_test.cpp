// The fallback's command texts and results, against the scripted interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/player_state.h"
#include <rered/rered.h>
#include "mci/mci_command.h"
#include "mci/mci_reply.h"
#include "platform/media/mci_string.h"
#include "tests/mci/scripted_mci.h"
#include "tests/support/player_fixture.h"

using namespace legacy;

namespace {

using Commands = std::vector<std::string>;

// These texts are both keys of the script and expected commands. The script compares whole texts,
// so a command that differs by one blank gets the default answer, success with an empty reply, and
// not the scripted one.
const char SET_MS[] = "set VARodoza time format ms";
const char LENGTH[] = "status VARodoza length";
const char MODE[] = "status VARodoza mode";
const char CLOSE[] = "close VARodoza";

class MciFallback : public PlayerTest {
protected:
    // A file the native reader rejects, whatever its verdict (-1, -2 or -3).
    std::string NotMidi(const std::string &name = "song.wav") { return WriteFile(name, "RIFF\4\0\0\0WAVE"); }
    // The path goes between quotes unchanged, without escaping, which is why a path that holds a
    // quote itself has to be refused.
    static std::string Open(const std::string &path) { return "open \"" + path + "\" alias VARodoza"; }

    // Opens through the fallback and forgets the commands of the attempt.
    void OpenSong() {
        mci.Answer(LENGTH, 0, "1500");
        ASSERT_EQ(SQPOPEN(NotMidi().c_str(), nullptr), RERED_MCI_OPENED);
        // Forget drops the recorded calls only; the scripted answers, such as the length, stay in
        // force.
        mci.Forget();
    }

    // Built before SetUp and destroyed after TearDown, so the script answers for the whole life of
    // a test and no command reaches the real interpreter.
    ScriptedMci mci;
};

TEST_F(MciFallback, AttemptOpensSetsMillisecondsAndReadsTheLength) {
    const std::string path = NotMidi();
    // The number is read past leading blanks and a plus sign and ends at the blank before "ms",
    // which gives 4321.
    mci.Answer(LENGTH, 0, "  +4321 ms");
    uint32_t length = 0;
    EXPECT_EQ(SQPOPEN(path.c_str(), &length), RERED_MCI_OPENED);
    EXPECT_EQ(length, 4321u);
    EXPECT_EQ(player.mciMode, 1);
    EXPECT_EQ(mci.Commands(), (Commands{Open(path), SET_MS, LENGTH}));
    ASSERT_EQ(mci.Calls().size(), 3u);
    EXPECT_FALSE(mci.Calls()[0].withReplyBuffer); // the open asks for no reply
    EXPECT_EQ(mci.Calls()[1].replySize, 128);

    mci.Forget();
    // The second open is turned down before anything is sent, so the song that is already open is
    // not disturbed.
    EXPECT_EQ(SQPOPEN(path.c_str(), &length), RERED_ALREADY_OPEN);
    EXPECT_TRUE(mci.Commands().empty());
}

TEST_F(MciFallback, AttemptWithoutLengthOutStillAsksForTheLength) {
    const std::string path = NotMidi();
    // LENGTH has no scripted answer here, so its reply is empty; that alone does not make the open
    // fail.
    EXPECT_EQ(SQPOPEN(path.c_str(), nullptr), RERED_MCI_OPENED);
    EXPECT_EQ(mci.Commands(), (Commands{Open(path), SET_MS, LENGTH}));
}

TEST_F(MciFallback, FailedAttemptReturnsTheNativeCodeAndLeavesNothingOpen) {
    struct Case {
        const char *failing; // "open" stands for the open command
        Commands after;      // commands after the open
    };
    // Each step that fails ends the attempt. CLOSE follows only when the open itself succeeded,
    // since otherwise there is no alias to close.
    const Case cases[] = {
        {"open", {}},
        {SET_MS, {SET_MS, CLOSE}},
        {LENGTH, {SET_MS, LENGTH, CLOSE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        InitPlayerState();
        // Takes over from the fixture's script for this round and hands the backend back at its
        // end. InitPlayerState before it keeps the rounds independent of each other.
        ScriptedMci script;
        const std::string path = NotMidi();
        const std::string failing = std::strcmp(c.failing, "open") == 0 ? Open(path) : c.failing;
        script.Answer(failing, MCIERR_FILE_NOT_FOUND);
        script.Answer(CLOSE, MCIERR_INVALID_DEVICE_NAME); // its answer changes nothing
        uint32_t length = 77;
        const int16_t result = SQPOPEN(path.c_str(), &length);
        // Which of the three codes comes back is the native reader's verdict on the file, not the
        // interpreter's error.
        EXPECT_TRUE(result == RERED_NOTHING || result == RERED_NOT_MIDI || result == RERED_NO_MEMORY) << result;
        EXPECT_EQ(player.mciMode, 0);
        Commands expected{Open(path)};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(script.Commands(), expected);
        // The fallback's stop returns RERED_OK whatever the device answers, so RERED_NOTHING
        // proves that the call took the native way.
        EXPECT_EQ(SQPPLAYSTOP(), RERED_NOTHING); // native again: nothing loaded
    }
}

TEST_F(MciFallback, PathIsQuotedAsDataAndRefusedWhenItCannotBe) {
    // Blanks and words of the command language stay inside the file name.
    const std::string wordy = NotMidi("x.wav alias other wait");
    EXPECT_EQ(SQPOPEN(wordy.c_str(), nullptr), RERED_MCI_OPENED);
    EXPECT_EQ(mci.Commands().at(0), Open(wordy));
    ASSERT_EQ(SQPCLOSE(), RERED_OK);

    // A quote could end the quoting early: refused before anything is sent.
    mci.Forget();
    const std::string quoted = NotMidi("a\" alias x \".wav");
    EXPECT_LT(SQPOPEN(quoted.c_str(), nullptr), 0);
    EXPECT_EQ(player.mciMode, 0);
    EXPECT_TRUE(mci.Commands().empty());

    // The open command has 288 bytes: 22 of them are its own words, one the terminator.
    const std::string folder = Scratch().string() + "/";
    // The 22 bytes are 6 for the word open with its blank and quote, and 16 for the closing quote,
    // alias and name. That leaves 288 - 22 - 1 = 265 for the path. The scratch folder must be
    // shorter than that, or the unsigned subtraction wraps.
    const std::string longest = NotMidi(std::string(265 - folder.size(), 'L'));
    ASSERT_EQ(longest.size(), 265u);
    EXPECT_EQ(SQPOPEN(longest.c_str(), nullptr), RERED_MCI_OPENED);
    EXPECT_EQ(mci.Commands().at(0), Open(longest));
    EXPECT_EQ(mci.Commands().at(0).size(), 287u);
    ASSERT_EQ(SQPCLOSE(), RERED_OK);

    mci.Forget();
    // One byte more would need 289 bytes with the terminator. The path is refused whole, not cut
    // short, because a cut command would lose its closing quote or part of the alias.
    const std::string tooLong = NotMidi(std::string(266 - folder.size(), 'L'));
    EXPECT_LT(SQPOPEN(tooLong.c_str(), nullptr), 0);
    EXPECT_EQ(player.mciMode, 0);
    EXPECT_TRUE(mci.Commands().empty());
}

TEST_F(MciFallback, PlayStartAsksTheModeFirst) {
    OpenSong();
    struct Case {
        MCIERROR modeError;
        const char *mode;
        MCIERROR playError;
        int16_t result;
        bool plays;
    };
    // A song that already plays gets RERED_NOTHING and no play command. In the other cases play is
    // sent, and its own error, not the mode's, decides between RERED_OK and RERED_NOT_MIDI.
    const Case cases[] = {
        {0, "stopped", 0, RERED_OK, true},
        {0, "paused", 0, RERED_OK, true},
        {0, "stopped", MCIERR_HARDWARE, RERED_NOT_MIDI, true},
        {0, "playing", 0, RERED_NOTHING, false},
        {0, "playing ", 0, RERED_OK, true}, // the whole reply must be "playing"
        // A failed query is not read, whatever its buffer holds: not playing.
        {MCIERR_HARDWARE, "playing", 0, RERED_OK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.modeError) + " " + std::to_string(c.playError));
        mci.Forget();
        mci.Answer(MODE, c.modeError, c.mode);
        mci.Answer("play VARodoza", c.playError);
        // The arguments 3 and 1 leave no trace in the commands: play always starts at the device's
        // current position.
        EXPECT_EQ(SQPPLAYSTART(3, 1), c.result);
        EXPECT_EQ(mci.Commands(), c.plays ? (Commands{MODE, "play VARodoza"}) : (Commands{MODE}));
    }
}

TEST_F(MciFallback, StopLocateTempoAndTimeSendTheirCommands) {
    OpenSong();
    mci.Answer("stop VARodoza", MCIERR_HARDWARE); // never looked at
    EXPECT_EQ(SQPPLAYSTOP(), RERED_OK);
    // A locate is two commands, stop and then seek, and only the seek's error counts. The second
    // and third arguments are not sent.
    EXPECT_EQ(SQPLOCATE(12345, 1, 7), RERED_OK);
    mci.Answer("seek VARodoza to 4294967295", MCIERR_OUTOFRANGE);
    // The largest position must be written as an unsigned number; as a signed one it would read
    // -1.
    EXPECT_EQ(SQPLOCATE(0xFFFFFFFF, 0, 0), RERED_NOTHING);
    SQPSETTEMPO(90);
    mci.Answer("set VARodoza tempo 65535", MCIERR_UNSUPPORTED_FUNCTION);
    // The tempo is unsigned as well, so 65535 does not turn into -1. The command is sent even
    // though the device will refuse it.
    SQPSETTEMPO(65535);
    EXPECT_EQ(mci.Commands(), (Commands{"stop VARodoza", "stop VARodoza", "seek VARodoza to 12345", "stop VARodoza",
                                       "seek VARodoza to 4294967295", "set VARodoza tempo 90",
                                       "set VARodoza tempo 65535"}));

    mci.Forget();
    mci.Answer("status VARodoza position", 0, "98765");
    EXPECT_EQ(SQPGETPLAYINGTIME(), 98765u);
    // The reply still holds digits, but the error comes first, so the position is 0 and not 98765.
    mci.Answer("status VARodoza position", MCIERR_HARDWARE, "98765");
    EXPECT_EQ(SQPGETPLAYINGTIME(), 0u);
    // 70000 - 65536 leaves 4464, which is returned without an error.
    mci.Answer("status VARodoza tempo", 0, "70000"); // low 16 bits
    EXPECT_EQ(SQPGETTEMPO(), static_cast<int16_t>(70000 & 0xFFFF));
    mci.Answer("status VARodoza tempo", MCIERR_UNSUPPORTED_FUNCTION, "120");
    EXPECT_EQ(SQPGETTEMPO(), RERED_NOTHING);
    EXPECT_EQ(mci.Commands(), (Commands{"status VARodoza position", "status VARodoza position",
                                       "status VARodoza tempo", "status VARodoza tempo"}));
}

TEST_F(MciFallback, PlayStatusIsFullWhilePlayingAndZeroOtherwise) {
    OpenSong();
    struct Case {
        MCIERROR error;
        const char *mode;
        uint32_t result;
        uint8_t fill;
    };
    // Only an error-free "playing" gives 1 and fills the levels with 127. Every other answer
    // writes zeros, so a caller's old levels do not linger.
    const Case cases[] = {{0, "playing", 1, 127}, {0, "paused", 0, 0}, {0, "stopped", 0, 0},
                          {MCIERR_HARDWARE, "playing", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        mci.Forget();
        mci.Answer(MODE, c.error, c.mode);
        // Each buffer is one byte longer than the call may write, and the last byte keeps its 0x55
        // as a guard.
        uint8_t levels[17], overall[3], volumes[17];
        std::memset(levels, 0x55, sizeof levels);
        std::memset(overall, 0x55, sizeof overall);
        std::memset(volumes, 0x55, sizeof volumes);
        EXPECT_EQ(SQPGETPLAYSTATUS(levels, overall, volumes), c.result);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(levels[i], c.fill);
            EXPECT_EQ(volumes[i], c.fill);
        }
        EXPECT_EQ(overall[0], c.fill);
        EXPECT_EQ(overall[1], c.fill);
        EXPECT_EQ(levels[16], 0x55); // nothing past the buffers
        EXPECT_EQ(overall[2], 0x55);
        EXPECT_EQ(volumes[16], 0x55);
        EXPECT_EQ(mci.Commands(), Commands{MODE});
    }
    // Overall levels are written only beside channel levels; null buffers are left alone.
    mci.Answer(MODE, 0, "playing");
    uint8_t overall[2] = {9, 9};
    // The result is still 1 with two null buffers, but overall keeps its 9s because there are no
    // channel levels beside it.
    EXPECT_EQ(SQPGETPLAYSTATUS(nullptr, overall, nullptr), 1u);
    EXPECT_EQ(overall[0], 9);
    uint8_t levels[16] = {};
    EXPECT_EQ(SQPGETPLAYSTATUS(levels, nullptr, nullptr), 1u);
    EXPECT_EQ(levels[15], 127);
}

TEST_F(MciFallback, FailedCloseKeepsTheFallbackOn) {
    OpenSong();
    mci.Answer(CLOSE, MCIERR_HARDWARE);
    // The device may still be open after a failed close, so mciMode stays 1 and later calls keep
    // going to it. Resetting it would leave the alias open with no way to close it.
    EXPECT_EQ(SQPCLOSE(), RERED_NOTHING);
    EXPECT_EQ(player.mciMode, 1);
    EXPECT_EQ(SQPPLAYSTOP(), RERED_OK);        // still through the fallback
    EXPECT_EQ(SQPGETMASTERVOLUME(), 127);      // and its fixed answers
    EXPECT_EQ(SQPSETMIDIVOLUME(0, 100, 0), -1);
    const uint8_t bytes[] = {0x90, 60, 100};
    EXPECT_EQ(SQPSENDMIDIDATA(bytes, 3, 0), -1);
    EXPECT_EQ(SQPSEQDRIVE(10), -1);
    EXPECT_EQ(GETSONGWORK(), nullptr);
    char name[4] = "abc";
    // The name is emptied, not left at "abc", so a caller that ignores the 0 does not show an old
    // title.
    EXPECT_EQ(SQPGETSEQNAME(name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    // Two commands in all: the volume, MIDI data, sequence and name calls above were answered
    // without asking the device.
    EXPECT_EQ(mci.Commands(), (Commands{CLOSE, "stop VARodoza"}));

    // Replaces the scripted error, so the same close now succeeds and only then does the fallback
    // end.
    mci.Answer(CLOSE, 0);
    EXPECT_EQ(SQPCLOSE(), RERED_OK);
    EXPECT_EQ(player.mciMode, 0);
    mci.Forget();
    EXPECT_EQ(SQPPLAYSTOP(), RERED_NOTHING); // native again
    EXPECT_EQ(SQPCLOSE(), RERED_NOTHING);
    EXPECT_TRUE(mci.Commands().empty());
}

TEST_F(MciFallback, ReplyIsAlwaysTerminatedWithinItsBuffer) {
    OpenSong();
    // 200 characters are more than the 128-byte buffer holds, so the script fills it to the last
    // byte without a terminator. The caller has to end the text at index 127 itself, or strlen
    // would run past the buffer.
    mci.Answer("status VARodoza position", 0, std::string(200, '7'));
    SQPGETPLAYINGTIME();
    EXPECT_EQ(player.mciReply[127], '\0');
    EXPECT_EQ(std::strlen(player.mciReply), 127u);
}

TEST(MciReplyNumber, ReadsSignAndDigitsUpToTheFirstOther) {
    struct Case {
        const char *text;
        size_t size;
        uint32_t value;
    };
    // The size bounds the reading as well as the text does: "98765" with size 3 gives 987, and two
    // blanks with size 2 give 0 without a look at the terminator. Only one sign is taken, so "+-5"
    // is 0. Values wrap at 32 bits: -1 becomes 0xFFFFFFFF and 4294967296 becomes 0.
    const Case cases[] = {
        {"1234", 5, 1234},         {" \t\n+42", 8, 42},       {"-1", 3, 0xFFFFFFFFu},   {"", 1, 0},
        {"abc", 4, 0},             {"12ab34", 7, 12},        {"+-5", 4, 0},            {"4294967296", 11, 0},
        {"4294967295", 11, 0xFFFFFFFFu}, {"98765", 3, 987}, {"  ", 2, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MciReplyToNumber(c.text, c.size), c.value) << '"' << c.text << "\" " << c.size;
    }
}

} // namespace
