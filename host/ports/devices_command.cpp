// rered devices: the device ids a host can hand to the library, with what each one is.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "host/options/command_options.h"
#include "host/options/commands.h"
#include "host/options/device_choice.h"
#include "host/text/printable_text.h"
#include "platform/midi/midi_out.h"
#include "platform/sound_system/sound_system.h"

namespace {

// What answers when no port is listed, so that a server without MIDI ports is not taken for none.
std::string NoPortsText() {
    // Built up from whichever systems are found, so the text stays empty only when neither is
    // there, and that empty text picks the last message.
    std::string text;
    // F_OK asks only whether the sequencer's device file exists, not whether it may be opened.
    if (::access("/dev/snd/seq", F_OK) == 0) text = "ALSA sequencer: no MIDI ports";
    if (JackServerAnswers()) {
        const char *server = std::getenv("JACK_DEFAULT_SERVER");
        if (!text.empty()) text += "; ";
        // An unset and an empty JACK_DEFAULT_SERVER are both shown as 'default'. The name comes
        // from the environment, so it goes through PrintableText before it reaches the terminal.
        text += "JACK server '" + PrintableText(server != nullptr && server[0] != '\0' ? server : "default") + "': no MIDI ports";
    }
    return text.empty() ? "no MIDI output ports: no ALSA sequencer and no JACK server found" : text;
}

const CommandText devicesText = {
    "devices", "",
    "Lists the MIDI output ports (ALSA sequencer, then JACK) with the device ids the library knows them by, "
    "and the two ids of the synthesizer driver. Any command takes an id, or part of a name, as its device.",
    nullptr};
} // namespace

int RunDevices(int argc, char **argv) {
    std::vector<std::string> operands;
    const ParseResult parsed = ParseCommandLine(devicesText, {}, argc, argv, operands);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (!operands.empty()) return UsageError(devicesText, "takes no operands");
    const std::vector<std::string> ports = MidiOutPortNames();
    std::printf("%6s  %s\n", "id", "output");
    // The default is chosen from the same list that is printed below. A second listing could have
    // other ports in it, and the mark would land on the wrong row.
    const int16_t playDefault = DefaultPlayDevice(ports).id;
    for (size_t id = 0; id < ports.size(); ++id) {
        // A port's id is its position in the list, so the order of MidiOutPortNames must be kept
        // here.
        std::printf("%6zu  %s%s\n", id, PrintableText(ports[id]).c_str(),
                    static_cast<int16_t>(id) == playDefault ? "  (play's default)" : "");
    }
    if (ports.empty()) std::printf("%6s  (%s)\n", "-", NoPortsText().c_str());
    // The two synthesizer rows are printed even when no port is listed.
    std::printf("%6d  synthesizer, paced by the library's timer ('synth')%s\n", SYNTH_DEVICE,
                playDefault == SYNTH_DEVICE ? "  (play's default)" : "");
    std::printf("%6d  synthesizer, stepped by the host ('hosted')\n", SYNTH_HOSTED_DEVICE);
    return 0;
}
