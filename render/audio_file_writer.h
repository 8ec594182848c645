// Rendered stereo into an audio file of the type its name or the user chooses, through
// libsndfile; or into standard output as a stream for a pipe.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <rered/rered_render.h>
#include "render/audio_sink.h"
#include "render/sample_writer.h"

enum class AudioFileType : int32_t {
    wav = RERED_FORMAT_WAV,
    flac = RERED_FORMAT_FLAC,
    ogg = RERED_FORMAT_OGG,
    opus = RERED_FORMAT_OPUS,
    raw = RERED_FORMAT_RAW,
};

// The type -T names (wav, flac, ogg, opus, raw).
std::optional<AudioFileType> AudioFileTypeNamed(std::string_view name);
// The type a file name's extension names (.wav, .flac, .ogg or .oga, .opus, .raw).
std::optional<AudioFileType> AudioFileTypeOf(std::string_view path);
// The extension a file of the type gets, with its dot; empty for none.
const char *AudioFileExtension(int32_t type);

struct AudioFileFormat {
    AudioFileType type = AudioFileType::wav;
    bool floatSamples = false; // 32-bit float instead of 16-bit (WAV and raw only)
};

// Why the format cannot hold stereo at rate, or cannot be streamed when toPipe; empty when it
// can. Opus is only made at 8000, 12000, 16000, 24000 and 48000 Hz.
std::string AudioFormatRefusal(const AudioFileFormat &format, int rate, bool toPipe);

// Standard output's name among output paths.
inline bool IsStandardOutput(std::string_view path) { return path == "-"; }

class AudioFileWriter final : public SampleWriter {
public:
    // Opens path, or standard output for "-"; nothing, with why filled, when it cannot.
    static std::unique_ptr<AudioFileWriter> Open(const std::string &path, const AudioFileFormat &format, int rate,
                                                 std::string &why);
    ~AudioFileWriter() override;
    AudioFileWriter(const AudioFileWriter &) = delete;
    AudioFileWriter &operator=(const AudioFileWriter &) = delete;

    // Interleaved stereo of full scale 1.0; integer formats clip what lies beyond.
    bool Write(const float *interleaved, size_t frames) override;
    // Finishes the file; false when its last bytes could not be written.
    bool Close();
    // Why a write or the close failed, in the operating system's words where it has some.
    std::string Error() const;
    // Whether the reader of the pipe written into went away.
    bool PipeClosed() const;
    // Closes and removes what was written, when it went into a regular file.
    void Discard();

private:
    AudioFileWriter(std::string path, bool removable) : path_(std::move(path)), removable_(removable) {}

    const std::string path_;
    const bool removable_; // a regular file, gone again when the render fails
    std::unique_ptr<AudioSink> sink_;
    SNDFILE *file_ = nullptr;
    std::string error_;
};
