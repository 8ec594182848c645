// The media-control command parser and interpreter, with a device that only records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/media/mci_command_parser.h"
#include "platform/media/mci_interpreter.h"

using namespace legacy;

namespace {

// Runs the parser alone, with no interpreter or device, so it is the wording that is judged: "play
// x from 10 to 20" passes although no x is open. An error of 0 means the command was accepted.
TEST(MciParser, AcceptsTheCommandsAndRejectsWithTheirErrorCodes) {
    struct Case {
        const char *text;
        MCIERROR error;
    };
    // The error depends on where reading stops: a word missing at the end, an unknown word in a
    // keyword's place, a repeated option, or words left over after a complete command. Numbers
    // must fit 32 unsigned bits, so 4294967296, one past the largest, is a bad integer.
    const Case cases[] = {
        {"open \"/a b/c.wav\" alias Song type waveaudio", 0},
        {"OPEN c.wav ALIAS x", 0},
        {"set x time format milliseconds", 0},
        {"set x time format ms tempo 90", 0},
        {"status x length", 0},
        {"status x ready", 0},
        {"play x from 10 to 20", 0},
        {"seek x to end", 0},
        {"close all", 0},
        {"", MCIERR_MISSING_COMMAND_STRING},
        {" \t ", MCIERR_MISSING_COMMAND_STRING},
        {"fly x", MCIERR_UNRECOGNIZED_COMMAND},
        {"\"open\" x", MCIERR_UNRECOGNIZED_COMMAND},
        {"open \"c.wav alias x", MCIERR_NO_CLOSING_QUOTE},
        {"open", MCIERR_MISSING_PARAMETER},
        {"open c.wav alias", MCIERR_MISSING_PARAMETER},
        {"open c.wav alias a alias b", MCIERR_DUPLICATE_FLAGS},
        {"open c.wav wait", MCIERR_UNRECOGNIZED_KEYWORD},
        {"open \"c.wav\" \"alias\" x", MCIERR_UNRECOGNIZED_KEYWORD}, // a quoted word is never a keyword
        {"set x", MCIERR_MISSING_PARAMETER},
        {"set x time format samples", MCIERR_BAD_TIME_FORMAT},
        {"set x time format", MCIERR_MISSING_PARAMETER},
        {"set x tempo nine", MCIERR_BAD_INTEGER},
        {"set x tempo 4294967296", MCIERR_BAD_INTEGER},
        {"set x tempo -1", MCIERR_BAD_INTEGER},
        {"set x volume 3", MCIERR_UNRECOGNIZED_KEYWORD},
        {"status x", MCIERR_MISSING_PARAMETER},
        {"status x volume", MCIERR_UNRECOGNIZED_KEYWORD},
        {"status x mode length", MCIERR_EXTRA_CHARACTERS},
        {"play x from", MCIERR_MISSING_PARAMETER},
        {"play x from 1 from 2", MCIERR_DUPLICATE_FLAGS},
        {"play x wait", MCIERR_UNRECOGNIZED_KEYWORD},
        {"seek x 100", MCIERR_UNRECOGNIZED_KEYWORD},
        {"seek x to", MCIERR_MISSING_PARAMETER},
        {"seek x to 5 now", MCIERR_EXTRA_CHARACTERS},
        {"stop x now", MCIERR_UNRECOGNIZED_KEYWORD},
        {"close", MCIERR_MISSING_PARAMETER},
    };
    for (const Case &c : cases) EXPECT_EQ(ParseMciCommand(c.text).error, c.error) << c.text;
}

TEST(MciParser, KeepsQuotedWordsWholeAndReadsTheValues) {
    MciParseResult open = ParseMciCommand("open \"/music/x.wav alias other wait\" alias VARodoza");
    ASSERT_EQ(open.error, 0u);
    EXPECT_EQ(open.command.verb, MciVerb::Open);
    // The quoted name contains "alias" and "wait"; splitting it at blanks would give a second
    // alias and an unknown keyword.
    EXPECT_EQ(open.command.element, "/music/x.wav alias other wait");
    // The parser keeps the alias as typed; matching without regard to case is left to the
    // interpreter.
    EXPECT_EQ(open.command.alias, "VARodoza");
    EXPECT_EQ(open.command.deviceType, "");

    MciParseResult noAlias = ParseMciCommand("open c.wav type WaveAudio");
    // Without an alias the file name becomes the device's name.
    EXPECT_EQ(noAlias.command.alias, "c.wav");
    EXPECT_EQ(noAlias.command.deviceType, "WaveAudio");

    // "to" may come before "from", and 4294967295 is the largest number accepted.
    MciParseResult play = ParseMciCommand("play x to 4294967295 from 0");
    ASSERT_EQ(play.error, 0u);
    EXPECT_EQ(play.command.from, 0u);
    EXPECT_EQ(play.command.to, 4294967295u);

    MciParseResult seek = ParseMciCommand("seek \"a b\" to start");
    EXPECT_EQ(seek.command.alias, "a b");
    // The start is reported as a flag of its own and not just as position 0.
    EXPECT_TRUE(seek.command.toStart);

    MciParseResult set = ParseMciCommand("set x tempo 90");
    EXPECT_EQ(set.command.tempo, 90u);
    // Tempo and time format are both options of "set"; giving one must not mark the other as
    // given.
    EXPECT_FALSE(set.command.setTimeFormat);
}

// Shared by the fake devices and reset by the fixture, because a device is destroyed inside the
// interpreter and could not be asked afterwards.
std::string deviceLog;
int devicesOpen = 0;

// Records what the interpreter asks of it; answers with fixed values.
struct FakeDevice final : MciDevice {
    // Constructor and destructor keep the count of live devices, which shows whether a close
    // really destroys the device and whether a refused open leaves one behind.
    FakeDevice() { ++devicesOpen; }
    ~FakeDevice() override { --devicesOpen; }
    // Seven digits, chosen to fill an eight-byte reply buffer exactly in the buffer test.
    uint32_t LengthMs() override { return 1234567; }
    uint32_t PositionMs() override { return 42; }
    const char *Mode() override { return "stopped"; }
    MCIERROR Play(std::optional<uint32_t> from, std::optional<uint32_t> to) override {
        // A dash stands for a bound that was not given, so a plain play is told apart from one
        // starting at 0.
        return Note("play " + (from ? std::to_string(*from) : "-") + " " + (to ? std::to_string(*to) : "-"));
    }
    MCIERROR Stop() override { return Note("stop"); }
    MCIERROR Pause() override { return Note("pause"); }
    MCIERROR Resume() override { return Note("resume"); }
    // With `toEnd` set the number is left out of the log, as the end is asked for by the flag.
    MCIERROR Seek(uint32_t ms, bool toEnd) override { return Note("seek " + (toEnd ? "end" : std::to_string(ms))); }
    // The reference is where a tempo would be returned; it stays untouched because the call fails.
    MCIERROR Tempo(uint32_t &) override { return MCIERR_UNSUPPORTED_FUNCTION; }
    MCIERROR SetTempo(uint32_t) override { return MCIERR_UNSUPPORTED_FUNCTION; }
    // Returns 0, the success code, so an action can log and answer in one statement.
    static MCIERROR Note(const std::string &what) {
        deviceLog += what + ";";
        return 0;
    }
};

// Stands in for the real opener: it picks the outcome by path and hands the new device over
// through `device`. The failing path returns before logging or creating anything, so neither the
// log nor the count changes.
MCIERROR OpenFake(const std::string &path, const std::string &, std::unique_ptr<MciDevice> &device) {
    if (path == "missing.wav") return MCIERR_FILE_NOT_FOUND;
    deviceLog += "open " + path + ";";
    device = std::make_unique<FakeDevice>();
    return 0;
}

// Each test gets a new interpreter with no devices open, and the log and count start from empty.
class MciInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        deviceLog.clear();
        devicesOpen = 0;
    }
    // The reply buffer is reused, so a check on `reply` has to follow its own command directly.
    MCIERROR Send(const char *command) { return interpreter.Execute(command, reply, sizeof reply); }
    MciInterpreter interpreter{OpenFake};
    char reply[32] = {};
};

TEST_F(MciInterpreterTest, RunsCommandsOnTheDeviceNamedByItsAlias) {
    EXPECT_EQ(Send("open \"a b.wav\" alias Song"), 0u);
    // A successful open gives no text.
    EXPECT_STREQ(reply, "");
    EXPECT_EQ(Send("status song length"), 0u); // aliases are case-blind
    EXPECT_STREQ(reply, "1234567");
    EXPECT_EQ(Send("status SONG position"), 0u);
    EXPECT_STREQ(reply, "42");
    EXPECT_EQ(Send("status Song mode"), 0u);
    EXPECT_STREQ(reply, "stopped");
    EXPECT_EQ(Send("status Song ready"), 0u);
    // FakeDevice has no method for readiness, so this answer comes from the interpreter.
    EXPECT_STREQ(reply, "true");
    EXPECT_EQ(Send("set Song time format ms"), 0u);
    EXPECT_EQ(Send("play Song"), 0u);
    EXPECT_EQ(Send("play Song from 5 to 9"), 0u);
    EXPECT_EQ(Send("pause Song"), 0u);
    EXPECT_EQ(Send("resume Song"), 0u);
    EXPECT_EQ(Send("stop Song"), 0u);
    EXPECT_EQ(Send("seek Song to 77"), 0u);
    EXPECT_EQ(Send("seek Song to start"), 0u);
    EXPECT_EQ(Send("seek Song to end"), 0u);
    // Status queries and the time format leave no entry, so they asked for no action. "seek to
    // start" reaches the device as position 0, while "to end" is passed on as the flag.
    EXPECT_EQ(deviceLog, "open a b.wav;play - -;play 5 9;pause;resume;stop;seek 77;seek 0;seek end;");

    // The device's own error code comes back to the caller unchanged.
    EXPECT_EQ(Send("status Song tempo"), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(Send("set Song tempo 90"), MCIERR_UNSUPPORTED_FUNCTION);
    EXPECT_EQ(Send("status Other mode"), MCIERR_INVALID_DEVICE_NAME);
    // "song" and "Song" are the same alias, so the second open is refused.
    EXPECT_EQ(Send("open b.wav alias song"), MCIERR_DUPLICATE_ALIAS);
    // "all" is taken by "close all"; a device with that name could not be addressed by itself.
    EXPECT_EQ(Send("open b.wav alias all"), MCIERR_DUPLICATE_ALIAS);
    EXPECT_EQ(Send("open missing.wav alias other"), MCIERR_FILE_NOT_FOUND);
    // Three opens have failed since the first one, and just the first device is alive.
    EXPECT_EQ(devicesOpen, 1);

    EXPECT_EQ(Send("close Song"), 0u);
    EXPECT_EQ(devicesOpen, 0);
    // A closed alias is forgotten, so it is now an unknown device and not a stopped one.
    EXPECT_EQ(Send("close Song"), MCIERR_INVALID_DEVICE_NAME);
    EXPECT_EQ(Send("play Song"), MCIERR_INVALID_DEVICE_NAME);
}

TEST_F(MciInterpreterTest, CloseAllClosesEveryDeviceAndAnAliasCanBeReused) {
    EXPECT_EQ(Send("open a.wav alias one"), 0u);
    // Without an alias two devices can still be open together, since their names differ.
    EXPECT_EQ(Send("open b.wav"), 0u); // known by its file name
    EXPECT_EQ(Send("status b.wav position"), 0u);
    EXPECT_EQ(devicesOpen, 2);
    EXPECT_EQ(Send("close all"), 0u);
    EXPECT_EQ(devicesOpen, 0);
    // Works because "close all" released the names along with the devices.
    EXPECT_EQ(Send("open c.wav alias one"), 0u);
    EXPECT_EQ(devicesOpen, 1);
}

TEST_F(MciInterpreterTest, RepliesStayWithinTheCallersBuffer) {
    ASSERT_EQ(Send("open a.wav alias one"), 0u);
    char small[8];
    // Filling with a visible letter shows which bytes the interpreter wrote.
    std::memset(small, 'x', sizeof small);
    // Four bytes hold three digits and the terminator: "1234567" is cut to "123" and the cut is
    // reported.
    EXPECT_EQ(interpreter.Execute("status one length", small, 4), MCIERR_PARAM_OVERFLOW);
    EXPECT_STREQ(small, "123");
    // The first byte past the stated size is untouched, though the array itself goes on.
    EXPECT_EQ(small[4], 'x');
    // Seven digits and the terminator need exactly eight bytes, so this is the smallest size that
    // succeeds.
    EXPECT_EQ(interpreter.Execute("status one length", small, 8), 0u);
    EXPECT_STREQ(small, "1234567");
    // A caller that wants no reply passes size 0, which is no overflow, with or without a buffer.
    EXPECT_EQ(interpreter.Execute("status one length", nullptr, 0), 0u);
    small[0] = 'x';
    EXPECT_EQ(interpreter.Execute("status one length", small, 0), 0u);
    EXPECT_EQ(small[0], 'x');
    // A failing command leaves the empty text, never an old reply.
    EXPECT_EQ(interpreter.Execute("status one volume", small, 8), MCIERR_UNRECOGNIZED_KEYWORD);
    EXPECT_STREQ(small, "");
    // A null command is treated like an empty one.
    EXPECT_EQ(interpreter.Execute(nullptr, small, 8), MCIERR_MISSING_COMMAND_STRING);
}

} // namespace
