#include "host/silence_notice.h"

std::string SilenceNotice::Due() {
    if (synth_ == nullptr || !synth_->Loaded() || goneSaid_) return {};
    switch (synth_->outputState()) {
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
