/*
 * Fills one buffer with a quarter-scale sine, the same in each channel, and hands it to libsndfile
 * in one write; a format libsndfile does not support is refused before the file is opened.
 */
#include "tests/support/audio_file_writer.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

bool WriteAudioFile(const std::string &path, int format, int sampleRate, int channels, int64_t frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int64_t frame = 0; frame < frames; ++frame) {
        const float value = 0.25f * std::sin(6.2831853f * 440.0f * static_cast<float>(frame) / sampleRate);
        for (int channel = 0; channel < channels; ++channel) samples[static_cast<size_t>(frame * channels + channel)] = value;
    }
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    // Closing comes first in the expression so that a short write still releases the file.
    return sf_close(file) == 0 && written;
}
