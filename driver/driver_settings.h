// What the synthesizer is started with: section [VudOzaruvSetup] of ZOVAVODU.INI.
#pragma once

#include <string>

struct DriverSettings {
    std::string soundFont;
    int sampleRate = 44100;
    int bufferFrames = 512; // frames per audio period of the real-time output
    int polyphony = 256;
    bool reverb = true;
    bool chorus = true;
    bool silentOutput = false; // real-time output into the clock-paced silent sink, never a device;
                               // SilentOutput in the profile, else RERED_AUDIO_SINK=silent
};

// The General MIDI SoundFont the setup script installs: the system's default when present.
std::string DefaultSoundFont();

// The profile's values; a value that is missing or out of range takes its default.
DriverSettings ReadDriverSettings();
