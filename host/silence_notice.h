// Telling a person who plays on the synthesizer that nothing is heard: no audio device could be
// opened, or its server went away while a song played. Each is said once a run; playback goes
// on into the silent sink either way, so the position, meters and words stay of use.
#pragma once

#include <string>

#include "host/hosted_driver.h"

class SilenceNotice {
public:
    // synth: the driver the library plays through; null on a MIDI port, where nothing is said.
    explicit SilenceNotice(const HostedDriver *synth) : synth_(synth) {}

    // The notice when one is due now, once; else empty.
    std::string Due();
    // The last notice given, for a display to keep showing; empty before one.
    const std::string &Standing() const { return standing_; }

private:
    const HostedDriver *synth_;
    std::string standing_;
    bool noDeviceSaid_ = false;
    bool goneSaid_ = false;
};
