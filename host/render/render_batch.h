// Many songs rendered side by side, each in a child process of its own, so one song's crash or
// hang of the synthesizer costs only that song.
#pragma once

#include <cstddef>
#include <vector>

#include "host/render/song_render.h"

struct BatchSummary {
    size_t skipped = 0; // outputs already there, not given to the batch
    bool quiet = false;
    bool progress = false; // one progress line on stderr
};

// Runs the jobs, at most parallel at a time; then a summary on stdout and each failed file with
// its reason on stderr. The exit status: 0 when all were rendered, 1 when any failed, 130 when
// interrupted.
int RenderBatch(const std::vector<SongRenderJob> &jobs, int parallel, const BatchSummary &summary);
