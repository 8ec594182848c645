/*
 * Writes interleaved stereo float samples to a sound file or to standard output through
 * libsndfile. A type is found by its name or by a path's ending in one small table, which also
 * gives the extension back. AudioFormatRefusal checks type, rate and target; Open runs it first,
 * so a caller that asks early gets the same words. The writer Open returns holds the libsndfile
 * handle until Close or the destructor.
 */
#include "host/audio_file_writer.h"

#include <sndfile.h>
#include <unistd.h>

#include <strings.h>

namespace {

struct TypeName {
    AudioFileType type;
    const char *name;
    const char *extension;
};

// AudioFileExtension takes the first row of a type, so "ogg" must stay ahead of "oga": both names
// mean Ogg, but the extension given back is .ogg.
const TypeName typeNames[] = {
    {AudioFileType::wav, "wav", ".wav"},   {AudioFileType::flac, "flac", ".flac"}, {AudioFileType::ogg, "ogg", ".ogg"},
    {AudioFileType::ogg, "oga", ".oga"},   {AudioFileType::opus, "opus", ".opus"}, {AudioFileType::raw, "raw", ".raw"},
};

const int opusRates[] = {8000, 12000, 16000, 24000, 48000};

int SndfileFormat(const AudioFileFormat &format) {
    const int samples = format.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    switch (format.type) {
    case AudioFileType::wav: return SF_FORMAT_WAV | samples;
    // FLAC holds integers only, so floatSamples is ignored here; AudioFormatRefusal turns that
    // pairing away first.
    case AudioFileType::flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFileType::ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFileType::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    // A raw file has no header to tell its byte order, so it is fixed as little-endian on every
    // machine.
    case AudioFileType::raw: return SF_FORMAT_RAW | samples | SF_ENDIAN_LITTLE;
    }
    return 0;
}

} // namespace

std::optional<AudioFileType> AudioFileTypeNamed(std::string_view name) {
    for (const TypeName &entry : typeNames) {
        // The sizes are compared first because strncasecmp looks at name.size() characters only:
        // "wa" would otherwise pass for "wav".
        if (name.size() == std::string_view(entry.name).size() && ::strncasecmp(name.data(), entry.name, name.size()) == 0) {
            return entry.type;
        }
    }
    return std::nullopt;
}

std::optional<AudioFileType> AudioFileTypeOf(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "out.d/take" has no type, "out.d/take.FLAC"
    // is flac.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    return AudioFileTypeNamed(path.substr(dot + 1));
}

const char *AudioFileExtension(AudioFileType type) {
    for (const TypeName &entry : typeNames) {
        if (entry.type == type) return entry.extension;
    }
    return "";
}

std::string AudioFormatRefusal(const AudioFileFormat &format, int rate, bool toPipe) {
    if (format.floatSamples && format.type != AudioFileType::wav && format.type != AudioFileType::raw) {
        return "float samples are written to WAV and raw files only";
    }
    if (toPipe && format.type == AudioFileType::wav) {
        return "a WAV file cannot be streamed into a pipe (its header needs the length); use -T flac or -T raw";
    }
    if (format.type == AudioFileType::opus) {
        for (const int allowed : opusRates) {
            if (rate == allowed) return {};
        }
        return "Opus is made at 8000, 12000, 16000, 24000 or 48000 Hz only, not " + std::to_string(rate) + " Hz";
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SndfileFormat(format);
    if (sf_format_check(&info) == 0) return "this file type cannot hold stereo at " + std::to_string(rate) + " Hz";
    return {};
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::Open(const std::string &path, const AudioFileFormat &format, int rate,
                                                       std::string &why) {
    why = AudioFormatRefusal(format, rate, IsStandardOutput(path));
    if (!why.empty()) return nullptr;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SndfileFormat(format);
    // SF_FALSE keeps standard output open when sf_close runs.
    SNDFILE *file = IsStandardOutput(path) ? sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE)
                                           : sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // There is no handle to ask, and a null one gives the reason of the last failed open.
        why = sf_strerror(nullptr);
        return nullptr;
    }
    // Without clipping, samples beyond full scale would wrap round when turned into integers.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::unique_ptr<AudioFileWriter>(new AudioFileWriter(file));
}

AudioFileWriter::~AudioFileWriter() { Close(); }

// Counts frames, not samples: 100 frames read 200 floats. False after Close and on a short write.
bool AudioFileWriter::Write(const float *interleaved, size_t frames) {
    auto *file = static_cast<SNDFILE *>(file_);
    const auto count = static_cast<sf_count_t>(frames);
    return file != nullptr && sf_writef_float(file, interleaved, count) == count;
}

// Call it to learn whether closing worked, since the destructor drops the result. A second call
// does nothing and returns true.
bool AudioFileWriter::Close() {
    if (file_ == nullptr) return true;
    const bool closed = sf_close(static_cast<SNDFILE *>(file_)) == 0;
    file_ = nullptr;
    return closed;
}
