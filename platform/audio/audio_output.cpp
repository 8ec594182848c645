// The pull output: the system's device when one opens in stereo, else the silent sink.
#include "platform/audio/audio_output.h"

#include "platform/audio/device_output.h"

std::unique_ptr<AudioOutput> OpenAudioOutput(int sampleRate, int bufferFrames, bool silent) {
    if (!silent && bufferFrames > 0) {
        std::unique_ptr<DeviceOutput> device =
            OpenDeviceOutput({sampleRate, 2, static_cast<unsigned long>(bufferFrames), true});
        // The synthesizer renders stereo.
        if (device != nullptr && device->Channels() == 2) return device;
    }
    return OpenSilentOutput(sampleRate, bufferFrames);
}
