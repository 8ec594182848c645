/*
 * Chooses the way to the audio device and wraps it for the stereo synthesizer, with the silent
 * output as the last resort.
 */
#include "platform/audio/device_output.h"

#include "platform/audio/jack_audio_stream.h"
#include "platform/audio/portaudio_stream.h"
#include "platform/sound_system/sound_system.h"

std::unique_ptr<DeviceOutput> OpenDeviceOutput(const DeviceRequest &request) {
    if (request.sampleRate <= 0 || request.channels <= 0) return nullptr;
    // When the server answers but its stream cannot be opened, the result is null, with no second
    // try elsewhere.
    if (JackServerAnswers()) return JackAudioStream::Open(request);
    return PortAudioStream::Open(request);
}

std::unique_ptr<AudioOutput> OpenAudioOutput(int sampleRate, int bufferFrames, bool silent) {
    if (!silent && bufferFrames > 0) {
        std::unique_ptr<DeviceOutput> device =
            OpenDeviceOutput({sampleRate, 2, static_cast<unsigned long>(bufferFrames), true});
        // The synthesizer renders stereo.
        if (device != nullptr && device->Channels() == 2) return device;
    }
    return OpenSilentOutput(sampleRate, bufferFrames);
}
