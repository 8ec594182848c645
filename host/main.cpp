// rered: plays, renders and describes music files through librered.so.
#include <cstdio>
#include <cstring>

#include "host/commands.h"

namespace {

const char usage[] =
    "usage: rered COMMAND [OPTIONS] [FILE]\n"
    "\n"
    "commands:\n"
    "  info FILE      describe a music file as the library reads it\n"
    "  play FILE      play a music file to a MIDI port or the synthesizer\n"
    "  render FILE    render a MIDI file to a WAV file with the synthesizer\n"
    "  devices        list the MIDI output ports\n"
    "  send           send raw MIDI bytes to an output\n"
    "\n"
    "'rered COMMAND --help' describes a command's options.\n";

struct Command {
    const char *name;
    int (*run)(int, char **);
};

const Command commands[] = {
    {"info", RunInfo},
    {"play", RunPlay},
    {"render", RunRender},
    {"devices", RunDevices},
    {"send", RunSend},
};

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    for (const Command &command : commands) {
        if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "rered: unknown command '%s'\n\n%s", argv[1], usage);
    return 2;
}
