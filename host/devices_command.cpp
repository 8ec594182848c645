// rered devices: the device ids a host can hand to the library, with what each one is.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/rered.h"
#include "host/commands.h"
#include "platform/midi_out.h"

namespace {
const char devicesUsage[] =
    "usage: rered devices\n"
    "\n"
    "Lists the MIDI output ports (ALSA sequencer, then JACK) with the device ids the library\n"
    "knows them by, and the two ids of the synthesizer driver.\n";
}

// Takes no arguments: --help or -h in first place prints the usage to standard output and returns
// 0, anything else sends it to standard error and returns 2.
int RunDevices(int argc, char **argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(devicesUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const std::vector<std::string> ports = MidiOutPortNames();
    std::printf("%6s  %s\n", "id", "output");
    // An id is the port's place in this list, counted from 0, so it can shift when ports come or
    // go.
    for (size_t id = 0; id < ports.size(); ++id) std::printf("%6zu  %s\n", id, ports[id].c_str());
    if (ports.empty()) std::printf("%6s  (no MIDI output ports: no ALSA sequencer and no JACK server found)\n", "-");
    std::printf("%6d  synthesizer, paced by the library's timer\n", SYNTH_DEVICE);
    std::printf("%6d  synthesizer, stepped by the host\n", SYNTH_HOSTED_DEVICE);
    return 0;
}
