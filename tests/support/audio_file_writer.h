// Writes short audio files with libsndfile for the tests of the wave-audio device.
#pragma once

#include <cstdint>
#include <string>

// A 440 Hz tone of `frames` frames; format is a libsndfile major format and subtype (for
// example SF_FORMAT_WAV | SF_FORMAT_PCM_16). False when libsndfile cannot write it here.
bool WriteAudioFile(const std::string &path, int format, int sampleRate, int channels, int64_t frames);
