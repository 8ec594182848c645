// File names reach the terminal only through the filter titles and words go through: a name
// holding escape sequences cannot set the terminal's title or colour from any message.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/command_run.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

class HostileNamesTest : public PlayerTest {};

// The cases cover success (0), failed files (1) and usage errors (2), since each takes its own
// path to the terminal. A case passes when its status and text match, no raw control byte is left
// and the replaced name can be seen.
TEST_F(HostileNamesTest, EveryMessageShowsTheNameWithItsControlsReplaced) {
    const std::string song = WriteFile("bad_\x1B]0;TITLE\a.mid",
                                       smf::Song(480, {smf::Track().NoteOn(0, 0, 60, 100).NoteOff(240, 0, 60).End()}));
    const std::string junk = WriteFile("bad_\x1B[31m.mid", "not music at all");
    const std::string absent = (Scratch() / "gone_\x1B[2J.mid").string();
    // The slash stays outside the hostile part and marks the path as a folder, so the paths that
    // render reports carry an escape sequence from the folder as well as from the song.
    const std::string folder = (Scratch() / "out_\x1B[31m").string() + "/";
    const std::string program = std::string("RERED_AUDIO_SINK=silent ") + RERED_HOST_PROGRAM;
    // One '?' stands for each control byte: the ESC before ']' and the BEL after TITLE. The
    // printable rest of the sequence stays as it was.
    const std::string titleShown = "bad_?]0;TITLE?.mid";
    const std::string redShown = "bad_?[31m.mid";
    struct Case {
        std::string arguments;
        int status;
        std::string shows;
    } cases[] = {
        {"info " + ShellWord(song), 0, "file:      "},
        {"info " + ShellWord(junk), 1, "rered info: "},
        {"info " + ShellWord(absent), 1, "gone_?[2J.mid: No such file"},
        {"play --silent " + ShellWord(song), 0, "file:   "},
        {"play --silent " + ShellWord(junk) + " " + ShellWord(absent), 1, "rered play: "},
        {"render --tail 0 " + ShellWord(song) + " -o " + ShellWord(folder), 0, "wrote "},
        {"render --tail 0 " + ShellWord(song) + " -o " + ShellWord(folder) + " --skip-existing", 0, "is already there"},
        {"render " + ShellWord(junk) + " -o " + ShellWord(folder), 1, "rered render: "},
        {"render --tail 0 " + ShellWord(song) + " " + ShellWord(junk) + " -o " + ShellWord(folder), 1, "failed: "},
        {"render " + ShellWord(song) + " -o " + ShellWord((Scratch() / "a\x1B[31m.mp3").string()), 2, "a?[31m.mp3"},
        {"send -d 0 " + ShellWord("9\x1B[31m"), 2, "'9?[31m'"},
        {"\x1B[31m", 2, "unknown command '?[31m'"},
    };
    // The order matters: the --skip-existing case finds its output already there only because the
    // render case before it wrote that file.
    for (const Case &c : cases) {
        const CommandRun run = RunCommandLine(program + " " + c.arguments);
        // PrintToString writes control bytes as escapes, so a failing test does not itself send
        // them to the terminal.
        const std::string trace = ::testing::PrintToString(c.arguments) + "\n" + ::testing::PrintToString(run.output);
        EXPECT_EQ(run.status, c.status) << trace;
        EXPECT_NE(run.output.find(c.shows), std::string::npos) << trace;
        EXPECT_EQ(run.output.find_first_of("\x1B\a"), std::string::npos) << trace;
        // The bare "?[" covers names other than the two spelled out, such as gone_?[2J.mid, the
        // folder out_?[31m and the word 9?[31m.
        const bool named = run.output.find(titleShown) != std::string::npos || run.output.find(redShown) != std::string::npos ||
                           run.output.find("?[") != std::string::npos;
        EXPECT_TRUE(named) << trace;
    }
}

} // namespace
