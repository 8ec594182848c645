// One song rendered in this process by the render engine, with a progress bar, the files named
// only once they are whole, and a report of what was written. Optionally the channel levels as
// a picture and as data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/render/meters_data.h"
#include "host/options/sound_options.h"
#include "host/options/speed_options.h"

// Standard output's name among output paths.
inline bool IsStandardOutput(std::string_view path) { return path == "-"; }

struct AudioFormat {
    int32_t type = RERED_FORMAT_WAV;
    bool floatSamples = false; // 32-bit float instead of 16-bit (WAV and raw only)
};

struct SongRenderJob {
    std::string input;
    std::string output; // "-": standard output
    AudioFormat format;
    std::string meters;     // the picture; empty for none
    std::string metersData; // empty for none
    MetersDataType metersDataType = MetersDataType::csv;
    std::string stems; // the folder for each channel's own audio, in the format; empty for none
    std::string notesData;  // .csv or .json; empty for none
    SoundOptions sound;
    uint32_t tailMs = 1500;
    uint32_t maxLengthMs = 0; // 0: none given
    SpeedRequest speed;
    bool progress = false;    // a progress bar on stderr
    bool quiet = false;
    bool keepInterrupted = true; // an interrupted render keeps what it wrote
    bool temporaryNames = false; // files written under a name of their own, renamed when done
};

// Renders the job; the exit status: 0 done, 1 failed or cut 60 s past the song's length before
// its end (said on stderr), 130 interrupted. What was written is reported on stdout, or on
// stderr when the audio goes to standard output.
int RenderSongFile(const SongRenderJob &job);
