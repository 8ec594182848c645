// What the synthesizer is started with: section [VudOzaruvSetup] of ZOVAVODU.INI, under the
// values a host gave for this process (ZLMWSETTING), key by key.
#pragma once

#include <map>
#include <string>
#include <vector>

struct DriverSettings {
    std::string soundFont; // empty: none named, the usual places are searched
    int sampleRate = 44100;
    int bufferFrames = 512; // frames per audio period of the real-time output
    int polyphony = 256;
    bool reverb = true;
    bool chorus = true;
    float gain = 1.0f; // on the synthesizer's normal level
    bool limiter = true; // the peak limiter on the mix
    bool silentOutput = false; // real-time output into the clock-paced silent sink, never a device;
                               // SilentOutput in the profile, else RERED_AUDIO_SINK=silent
};

// The highest rate the driver delivers; above the synthesizer's own it is converted.
constexpr int highestSampleRate = 192000;

// Key names as the profile spells them, compared without case.
struct KeyLess {
    bool operator()(const std::string &a, const std::string &b) const;
};
using SettingValues = std::map<std::string, std::string, KeyLess>;

enum class SettingCheck { valid, unknownKey, badValue };

// Whether key names a setting and text is a value it takes.
SettingCheck CheckSetting(const std::string &key, const std::string &text);

// The values given before the profile's, then the profile's; a value that is missing or out
// of range takes its default.
DriverSettings ReadDriverSettings(const SettingValues &given);
