/*
 * Turns a format choice into a libsndfile format, refuses what cannot be made, and streams float
 * stereo through an encoder into an AudioSink. Open checks the format first, then sets up the
 * descriptor, the sink and the encoder in that order. Write feeds the encoder, which calls back
 * into the sink, so a failure may surface in either, and error_ keeps the first one. Close must
 * finish the encoder before the sink, because the encoder's last bytes still go through it.
 */
#include "render/audio_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct TypeName {
    AudioFileType type;
    const char *name;
    const char *extension;
};

// Order matters for a type with two names: AudioFileExtension returns the first match, so ogg
// gives ".ogg", while "oga" is still accepted as a name.
const TypeName typeNames[] = {
    {AudioFileType::wav, "wav", ".wav"},   {AudioFileType::flac, "flac", ".flac"}, {AudioFileType::ogg, "ogg", ".ogg"},
    {AudioFileType::ogg, "oga", ".oga"},   {AudioFileType::opus, "opus", ".opus"}, {AudioFileType::raw, "raw", ".raw"},
};

const int opusRates[] = {8000, 12000, 16000, 24000, 48000};

int SndfileFormat(const AudioFileFormat &format) {
    const int samples = format.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    switch (format.type) {
    case AudioFileType::wav: return SF_FORMAT_WAV | samples;
    // FLAC disregards floatSamples here; AudioFormatRefusal has already turned that pair away.
    case AudioFileType::flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFileType::ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFileType::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFileType::raw: return SF_FORMAT_RAW | samples | SF_ENDIAN_LITTLE;
    }
    return 0;
}

} // namespace

std::optional<AudioFileType> AudioFileTypeNamed(std::string_view name) {
    for (const TypeName &entry : typeNames) {
        // A string_view need not end in a zero byte, so the lengths are compared first and then
        // bound the comparison; "wa" thus does not match "wav".
        if (name.size() == std::string_view(entry.name).size() && ::strncasecmp(name.data(), entry.name, name.size()) == 0) {
            return entry.type;
        }
    }
    return std::nullopt;
}

std::optional<AudioFileType> AudioFileTypeOf(std::string_view path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // A dot in a directory name is no extension: "takes.wav/mix" has its dot before the slash and
    // gives nothing.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
    return AudioFileTypeNamed(path.substr(dot + 1));
}

const char *AudioFileExtension(int32_t type) {
    for (const TypeName &entry : typeNames) {
        if (static_cast<int32_t>(entry.type) == type) return entry.extension;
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
    // The refusal has to come before the open, because O_TRUNC would already have emptied an
    // existing file.
    why = AudioFormatRefusal(format, rate, IsStandardOutput(path));
    if (!why.empty()) return nullptr;
    const int fd = IsStandardOutput(path) ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    // Devices, FIFOs and standard output do not count as regular here, so Discard leaves their
    // names alone.
    const bool regular = !IsStandardOutput(path) && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter(path, regular));
    writer->sink_ = std::make_unique<AudioSink>(fd);
    SF_VIRTUAL_IO calls = AudioSink::Calls();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SndfileFormat(format);
    writer->file_ = sf_open_virtual(&calls, SFM_WRITE, &info, writer->sink_.get());
    if (writer->file_ == nullptr) {
        // A sink error is the underlying cause when there is one; otherwise sf_strerror(nullptr)
        // tells why the open failed.
        why = writer->sink_->Failed() ? writer->sink_->Error() : sf_strerror(nullptr);
        writer->Discard();
        return nullptr;
    }
    // Without clipping, libsndfile lets samples beyond full scale wrap round when it converts
    // floats to integers.
    sf_command(writer->file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return writer;
}

AudioFileWriter::~AudioFileWriter() { Close(); }

bool AudioFileWriter::Write(const float *interleaved, size_t frames) {
    const auto count = static_cast<sf_count_t>(frames);
    if (file_ != nullptr && sf_writef_float(file_, interleaved, count) == count && !sink_->Failed()) return true;
    if (error_.empty()) error_ = sink_->Failed() ? sink_->Error() : file_ != nullptr ? sf_strerror(file_) : "closed";
    return false;
}

bool AudioFileWriter::Close() {
    if (file_ != nullptr) {
        const int closed = sf_close(file_);
        // A sink failure is left to the Finish below, which has the system's reason for it.
        if (closed != 0 && error_.empty() && !sink_->Failed()) error_ = sf_error_number(closed);
        file_ = nullptr;
    }
    if (sink_ && !sink_->Finish() && error_.empty()) error_ = sink_->Error();
    return error_.empty();
}

std::string AudioFileWriter::Error() const { return error_; }

// A write reports EPIPE only where SIGPIPE is ignored, blocked or handled; by default the signal
// ends the process first.
bool AudioFileWriter::PipeClosed() const { return sink_ && sink_->ErrorNumber() == EPIPE; }

void AudioFileWriter::Discard() {
    Close();
    if (removable_) ::unlink(path_.c_str());
}
