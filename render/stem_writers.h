// Each channel's own audio beside the mix: into files of a folder, named by channel and
// instrument, or into the caller's function. A stem that never sounds is never opened; one that
// does first gets the silence before it sounded, so every stem starts where the mix starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rered/rered_driver.h>
#include <rered/rered_render.h>
#include "render/audio_file_writer.h"

static_assert(RERED_RENDER_STEMS == RERED_DRIVER_STEMS);

using StemNames = std::array<std::string, RERED_RENDER_STEMS>;

// "01-acoustic-grand-piano" for channel index 0 on program 0 (-1: none given), "10-drums" for
// the drum channel, "effects" for the reverb and chorus of every channel.
std::string StemName(uint32_t stem, int program);

// Where the stems go: a folder in a format, or the caller's function; neither when folder is
// empty and samples null.
struct StemsAsked {
    std::string folder;
    AudioFileFormat format;
    rered_stem_fn samples = nullptr;
    void *samplesUser = nullptr;

    bool Any() const { return !folder.empty() || samples != nullptr; }
};

class StemWriters {
public:
    StemWriters(const StemsAsked &asked, const StemNames &names, int rate);
    ~StemWriters();
    StemWriters(const StemWriters &) = delete;
    StemWriters &operator=(const StemWriters &) = delete;

    // The next frames of every stem: RERED_RENDER_STEMS blocks of interleaved stereo, frames
    // long each. False when one cannot be written or the caller's function asks to stop.
    bool Write(const float *stems, size_t frames);
    // Hands the caller what is held back, finishes the files and gives each its own name; false,
    // with Error(), when one fails or the caller's function asks to stop.
    bool Finish();
    // Removes every file made.
    void Discard();

    // Bit n: stem n sounded.
    uint32_t Sounded() const { return sounded_; }
    bool Stopped() const { return stopped_; }
    const std::string &Error() const { return error_; }

private:
    struct File {
        std::unique_ptr<AudioFileWriter> writer;
        std::string written; // the temporary name
        std::string path;
    };
    bool Start(uint32_t stem);
    bool Hand(uint32_t stem, const float *interleaved, size_t frames);
    bool HandHeld(uint32_t stem);

    const StemsAsked asked_;
    const StemNames names_;
    const int rate_;
    uint64_t frames_ = 0; // written into every stem that sounded
    uint32_t sounded_ = 0;
    bool stopped_ = false;
    std::string error_;
    std::array<File, RERED_RENDER_STEMS> files_;
    // What goes to the caller's function, handed on in blocks: a call a step costs a caller in
    // an interpreted language more than the synthesis does.
    std::array<std::vector<float>, RERED_RENDER_STEMS> held_;
};
