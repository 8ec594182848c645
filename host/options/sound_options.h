// The synthesizer's sound as the command line chooses it, for render and play on the
// synthesizer: SoundFont, gain, reverb, chorus, polyphony and sample rate. They reach the
// driver through the render engine as its own settings (by their profile key names).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <rered/rered_render.h>
#include "host/options/command_options.h"

struct SoundOptions {
    std::vector<std::pair<std::string, std::string>> settings; // driver key, value as text
    int rate = 0; // 0: not given

    bool Given() const { return !settings.empty(); }
    // A later value for a key replaces the earlier one.
    void Set(const char *key, std::string value);
};

// The rows of a command's table that fill options: -F/--soundfont, --gain (or --volume),
// --reverb, --chorus, --polyphony, --rate.
std::vector<Option> SoundOptionRows(SoundOptions &options);
// A render job's whole number whose values the engine says (key TailMs or MaxLengthS of
// rered_render_check_setting), into target.
Option JobValueOption(const char *longName, const char *valueName, const char *help, const char *key, uint32_t &target);

// Hands the settings to the driver for its next open; false with why filled when it refuses one.
// Says on standard error, as command, which values of the profile the driver will ignore.
bool ApplySoundOptions(const SoundOptions &options, rered_renderer *renderer, const char *command, std::string &why);

// Why the synthesizer did not open, in the driver's words, with how to name a SoundFont here.
std::string SynthesizerTrouble(const rered_renderer *renderer);
