// One song rendered in this process: the song steps 10 ms at a time and exactly 10 ms of audio
// is pulled from the synthesizer after each step, so the file is the same on any machine at
// any speed. Optionally the channel levels as a picture and as data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/audio_file_writer.h"
#include "host/meters_data.h"
#include "host/sound_options.h"

struct SongRenderJob {
    std::string input;
    std::string output; // "-": standard output
    AudioFileFormat format;
    std::string meters;     // the picture; empty for none
    std::string metersData; // empty for none
    MetersDataType metersDataType = MetersDataType::csv;
    SoundOptions sound;
    uint32_t tailMs = 1500;
    uint32_t maxLengthMs = 0; // 0: none given
    bool progress = false;    // a progress bar on stderr
    bool quiet = false;
    bool keepInterrupted = true; // an interrupted render keeps what it wrote
    bool temporaryNames = false; // files written under a name of their own, renamed when done
};

// Renders the job; the exit status: 0 done, 1 failed (said on stderr), 130 interrupted. What
// was written is reported on stdout, or on stderr when the audio goes to standard output.
int RenderSongFile(const SongRenderJob &job);
