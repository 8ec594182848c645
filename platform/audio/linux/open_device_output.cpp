// The system's device on Linux: a running JACK server, else PortAudio's default device.
#include "platform/audio/device_output.h"

#include "platform/audio/linux/jack_audio_stream.h"
#include "platform/audio/linux/portaudio_stream.h"
#include "platform/sound_system/sound_system.h"

std::unique_ptr<DeviceOutput> OpenDeviceOutput(const DeviceRequest &request) {
    if (request.sampleRate <= 0 || request.channels <= 0) return nullptr;
    if (JackServerAnswers()) return JackAudioStream::Open(request);
    return PortAudioStream::Open(request);
}
