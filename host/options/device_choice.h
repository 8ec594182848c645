// One way to name an output in every command: "synth", "hosted", a device id as 'rered devices'
// lists it, or part of a MIDI port's name (or of its client:port address).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options/command_options.h"

struct DeviceChoice {
    bool given = false;
    bool byName = false;
    int16_t id = 0;   // when given and not by name
    std::string name; // when by name
};

// The row of a command's table that fills choice; -d/--device and -p/--port are the same row
// under two names. help: the row's text when it is not the first name.
Option DeviceOption(char shortName, const char *longName, DeviceChoice &choice, const char *help = nullptr);

// The device syntax, for --help.
extern const char deviceSyntaxHelp[];

struct Device {
    int16_t id = 0;
    std::string description; // "MIDI port 1 (name)", "the synthesizer", ...
};

// The device a choice names among these ports (in id order); false with why filled when it
// names none. A name matches a port whose name holds it, ignoring case; the whole name wins,
// else the first port that holds it.
bool ResolveDevice(const DeviceChoice &choice, const std::vector<std::string> &ports, Device &device, std::string &why);

// What play uses when no device is given: the first port that is not a "Through" port (which
// passes the music on to nothing by itself), else the synthesizer.
Device DefaultPlayDevice(const std::vector<std::string> &ports);

std::string DescribeDevice(int16_t id, const std::vector<std::string> &ports);
