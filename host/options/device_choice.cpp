/*
 * Turns a device written on the command line into a device id with a description. DeviceOption
 * parses the words while the options are read and fills a DeviceChoice; ResolveDevice later
 * matches that choice against the list of ports, where a port's index is its device id. A command
 * that was given no device can ask DefaultPlayDevice instead. Both searches through the ports stop
 * before SYNTH_HOSTED_DEVICE, so a port's index is not taken for one of the synthesizer's ids.
 */
#include "host/options/device_choice.h"

#include <algorithm>
#include <cctype>

#include <rered/rered.h>

const char deviceSyntaxHelp[] =
    "DEV is 'synth' (the synthesizer, paced by the library), 'hosted' (the synthesizer, stepped by the "
    "host), a device id as 'rered devices' lists it (32767 is 'synth', 32766 'hosted'), or part of a MIDI "
    "port's name or client:port address, ignoring case (e.g. 'fluid' or '128:0').";

namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

Option DeviceOption(char shortName, const char *longName, DeviceChoice &choice, const char *help) {
    return {shortName, longName, "DEV", help != nullptr ? help : "the output: synth, hosted, a device id or part of a port name (see below)",
            [&choice](const char *value, std::string &why) {
                const std::string text = value != nullptr ? value : "";
                // Filled aside and assigned whole at the end: a refused value leaves choice as it
                // was, and a later device replaces each field of an earlier one, so 'fluid'
                // followed by '3' ends with byName false and an empty name.
                DeviceChoice parsed;
                parsed.given = true;
                long id = 0;
                if (text == "synth") {
                    parsed.id = SYNTH_DEVICE;
                } else if (text == "hosted") {
                    parsed.id = SYNTH_HOSTED_DEVICE;
                } else if (!text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
                    // Only digits get here, so '128:0' is looked up as a name. The upper bound
                    // also keeps the cast to int16_t from losing anything: 32767 passes, 32768 is
                    // refused.
                    if (!ParseNumber(text.c_str(), 0, SYNTH_DEVICE, id)) {
                        why = "a device id is at most 32767";
                        return false;
                    }
                    parsed.id = static_cast<int16_t>(id);
                } else if (!text.empty()) {
                    parsed.byName = true;
                    parsed.name = text;
                } else {
                    why = "names no device";
                    return false;
                }
                choice = parsed;
                return true;
            }};
}

std::string DescribeDevice(int16_t id, const std::vector<std::string> &ports) {
    if (id == SYNTH_DEVICE) return "the synthesizer";
    if (id == SYNTH_HOSTED_DEVICE) return "the synthesizer, stepped by the host";
    std::string text = "MIDI port " + std::to_string(id);
    if (id >= 0 && static_cast<size_t>(id) < ports.size()) text += " (" + ports[static_cast<size_t>(id)] + ")";
    return text;
}

bool ResolveDevice(const DeviceChoice &choice, const std::vector<std::string> &ports, Device &device, std::string &why) {
    if (!choice.byName) {
        // The option row could not know the ports, so an id is checked here: with two ports, 0 and
        // 1 pass and 2 is refused. The synthesizer's two ids lie outside the list and skip the
        // check.
        const bool synth = choice.id == SYNTH_DEVICE || choice.id == SYNTH_HOSTED_DEVICE;
        if (!synth && (choice.id < 0 || static_cast<size_t>(choice.id) >= ports.size())) {
            why = "there is no MIDI port " + std::to_string(choice.id) + " (" + std::to_string(ports.size()) +
                  " found; see 'rered devices')";
            return false;
        }
        device = {choice.id, DescribeDevice(choice.id, ports)};
        return true;
    }
    const std::string wanted = Lower(choice.name);
    size_t found = ports.size();
    size_t matches = 0;
    for (size_t i = 0; i < ports.size() && i < static_cast<size_t>(SYNTH_HOSTED_DEVICE); ++i) {
        const std::string name = Lower(ports[i]);
        // A whole name ends the search and sets matches back to 1, whatever partial matches came
        // before: 'midi' against 'Midi Through' and 'MIDI' gives port 1 and no remark about
        // several matches.
        if (name == wanted) {
            found = i;
            matches = 1;
            break;
        }
        if (name.find(wanted) == std::string::npos) continue;
        // Keeps the first port that holds the text and only counts the others, for the remark in
        // the description.
        if (matches++ == 0) found = i;
    }
    if (matches == 0) {
        why = "no MIDI port's name holds '" + choice.name + "' (see 'rered devices')";
        return false;
    }
    device = {static_cast<int16_t>(found), DescribeDevice(static_cast<int16_t>(found), ports)};
    if (matches > 1) device.description += ", the first of " + std::to_string(matches) + " ports matching '" + choice.name + "'";
    return true;
}

Device DefaultPlayDevice(const std::vector<std::string> &ports) {
    for (size_t i = 0; i < ports.size() && i < static_cast<size_t>(SYNTH_HOSTED_DEVICE); ++i) {
        if (Lower(ports[i]).find("through") == std::string::npos) return {static_cast<int16_t>(i), DescribeDevice(static_cast<int16_t>(i), ports)};
    }
    return {SYNTH_DEVICE, DescribeDevice(SYNTH_DEVICE, ports) + (ports.empty() ? ", as no MIDI port was found"
                                                                               : ", as the only MIDI ports are Through ports")};
}
