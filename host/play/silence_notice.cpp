#include "host/play/silence_notice.h"

#include <rered/rered_driver.h>
#include <rered/rered_render.h>
#include "platform/sound_system/sound_system.h"

namespace {

// Asking the server opens a client of its own: not more often than this.
constexpr auto portCheckInterval = std::chrono::seconds(1);

} // namespace

std::string SilenceNotice::Due() {
    if (goneSaid_) return {};
    return synth_ != nullptr ? SynthesizerNotice() : PortNotice();
}

std::string SilenceNotice::SynthesizerNotice() {
    switch (rered_render_output_state(synth_)) {
    case RERED_OUTPUT_SERVER_GONE:
        // The songs after it open on no device: that is the same silence, said already.
        goneSaid_ = true;
        standing_ = "the audio server went away: playing on silently";
        return standing_;
    case RERED_OUTPUT_NO_DEVICE:
        if (noDeviceSaid_) return {};
        noDeviceSaid_ = true;
        standing_ = "no audio output: playing silently";
        return standing_;
    default: return {};
    }
}

std::string SilenceNotice::PortNotice() {
    const auto now = std::chrono::steady_clock::now();
    if (jackPort_.empty() || now - portAskedAt_ < portCheckInterval) return {};
    portAskedAt_ = now;
    if (JackServerAnswers()) return {};
    goneSaid_ = true;
    standing_ = "the MIDI port's server went away: playing on silently";
    return standing_;
}
