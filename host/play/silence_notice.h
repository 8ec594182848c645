// Telling a person that nothing is heard: on the synthesizer, no audio device could be opened,
// or its server went away while a song played; on a JACK MIDI port, the port's server went
// away. Each is said once a run; playback goes on either way (into the silent sink, or to a
// port that drops what it is sent), so the position, meters and words stay of use.
#pragma once

#include <chrono>
#include <string>

#include <rered/rered_render.h>

class SilenceNotice {
public:
    // synth: the driver the library plays through; null on a MIDI port. jackPort: the full name
    // of the JACK MIDI port played on; empty for the synthesizer and for ALSA ports.
    SilenceNotice(const rered_renderer *synth, std::string jackPort) : synth_(synth), jackPort_(std::move(jackPort)) {}

    // The notice when one is due now, once; else empty.
    std::string Due();
    // The last notice given, for a display to keep showing; empty before one.
    const std::string &Standing() const { return standing_; }

private:
    std::string SynthesizerNotice();
    std::string PortNotice();

    const rered_renderer *synth_;
    const std::string jackPort_;
    std::chrono::steady_clock::time_point portAskedAt_{};
    std::string standing_;
    bool noDeviceSaid_ = false;
    bool goneSaid_ = false;
};
