// rered: plays, renders and describes music files through librered.so.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/options/commands.h"
#include "host/options/render_engine.h"
#include "host/library_version.h"
#include "host/text/printable_text.h"

namespace {

// Goes to stdout when help is asked for and to stderr on a wrong command line. The command list
// here is plain text, so a new command needs a line here as well as a row in commands.
const char overview[] =
    "Usage: rered COMMAND [OPTION]... [OPERAND]...\n"
    "Plays, renders and describes MIDI files through the RERED library.\n"
    "\n"
    "Commands:\n"
    "  info      describe a music file as the library reads it\n"
    "  play      play music files to a MIDI port or the synthesizer\n"
    "  render    render a MIDI file to an audio file with the synthesizer\n"
    "  devices   list the MIDI output ports and the synthesizer's ids\n"
    "  send      send raw MIDI bytes to an output\n"
    "  help      describe a command: 'rered help COMMAND'\n"
    "\n"
    "Options:\n"
    "  -h, --help     describe every command\n"
    "  -V, --version  print the program's version and that of the library it runs with\n";

// run takes an argc and argv of its own, with the command's name as argv[0]; main returns its
// result as the exit status.
struct Command {
    const char *name;
    int (*run)(int, char **);
};

// Find searches these rows, and ShowAllHelp prints them in this order.
const Command commands[] = {
    {"info", RunInfo}, {"play", RunPlay}, {"render", RunRender}, {"devices", RunDevices}, {"send", RunSend},
};

// Matches the whole name, case included; nullptr when no row has it.
const Command *Find(const char *name) {
    for (const Command &command : commands) {
        if (std::strcmp(name, command.name) == 0) return &command;
    }
    return nullptr;
}

// A command's help comes from its own option table, by asking the command for it.
int ShowHelp(const Command &command) {
    // argv elements are char *, so the texts are copied into writable strings, which live until
    // run returns. The closing nullptr ends the array as in a real argv and is not part of the
    // count of 2.
    std::string name = command.name;
    std::string help = "--help";
    char *arguments[] = {name.data(), help.data(), nullptr};
    return command.run(2, arguments);
}

// The overview and then every command's options, so one page holds them all.
int ShowAllHelp() {
    std::fputs(overview, stdout);
    for (const Command &command : commands) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        ShowHelp(command);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(overview, stderr);
        return 2;
    }
    const char *first = argv[1];
    // Just the first argument is looked at here; options after a command's name are left for that
    // command.
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) return ShowAllHelp();
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
        const LibraryVersion library = LoadedLibraryVersion();
        std::printf("rered %s\nlibrered %s (%s)\n", RERED_VERSION, library.version.c_str(), library.file.c_str());
        std::string missing;
        const Renderer renderer = LoadRenderer(missing);
        std::printf("default SoundFont: %s\n", SoundFontText(renderer.get(), missing).c_str());
        return 0;
    }
    if (std::strcmp(first, "help") == 0) {
        // 'rered help help' asks what help does: the overview says it.
        if (argc < 3 || std::strcmp(argv[2], "help") == 0) return ShowAllHelp();
        const Command *command = Find(argv[2]);
        if (command != nullptr) return ShowHelp(*command);
        std::fprintf(stderr, "rered: unknown command '%s'\n\n%s", PrintableText(argv[2]).c_str(), overview);
        return 2;
    }
    const Command *command = Find(first);
    // Drops the program's name: for 'rered play -q a.mid' main has argc 4, and RunPlay gets 3 with
    // "play" as argv[0].
    if (command != nullptr) return command->run(argc - 1, argv + 1);
    std::fprintf(stderr, "rered: unknown command '%s'\n\n%s", PrintableText(first).c_str(), overview);
    return 2;
}
