/*
 * Tries the device first and falls back to the silent sink when none opens.
 */
#include "driver/audio_output.h"

std::unique_ptr<AudioOutput> OpenAudioOutput(int sampleRate, int bufferFrames, bool silent) {
    if (!silent) {
        if (std::unique_ptr<AudioOutput> device = OpenDeviceOutput(sampleRate, bufferFrames)) return device;
    }
    return OpenSilentOutput(sampleRate, bufferFrames);
}
