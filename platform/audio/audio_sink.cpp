/*
 * Opens the sink for a wave device by a process-wide choice, falling back to silence when the
 * system offers no output, and remembers the name of the sink opened last.
 */
#include "platform/audio/audio_sink.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

AudioSinkChoice StartingChoice() {
    const char *value = std::getenv("RERED_AUDIO_SINK");
    // Only the exact word "silent" counts; any other value, or none, means Automatic.
    return (value != nullptr && std::strcmp(value, "silent") == 0) ? AudioSinkChoice::Silent
                                                                   : AudioSinkChoice::Automatic;
}

std::atomic<AudioSinkChoice> &Choice() {
    // The environment is read once, at first use, even when that use is a SetAudioSinkChoice that
    // replaces the value.
    static std::atomic<AudioSinkChoice> choice{StartingChoice()};
    return choice;
}

std::mutex lastNameMutex;
std::string lastName;

} // namespace

void SetAudioSinkChoice(AudioSinkChoice choice) { Choice().store(choice); }

std::unique_ptr<AudioSink> OpenAudioSink(int sampleRate, int channels) {
    std::unique_ptr<AudioSink> sink;
    if (Choice().load() == AudioSinkChoice::Automatic) sink = OpenSystemAudioSink(sampleRate, channels);
    if (sink == nullptr) sink = OpenSilentSink(sampleRate);
    std::lock_guard<std::mutex> guard(lastNameMutex);
    lastName = sink->Name();
    return sink;
}

std::string LastAudioSinkName() {
    std::lock_guard<std::mutex> guard(lastNameMutex);
    return lastName;
}
