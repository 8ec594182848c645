// The engine behind <rered/rered_render.h>: the loaded driver and its settings, one song open in
// librered for rendering, what the song's bytes tell about it, and the last render's levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <rered/rered_render.h>
#include "render/hosted_driver.h"
#include "render/note_log.h"
#include "render/song_speed.h"
#include "render/song_text.h"
#include "render/sound_settings.h"
#include "render/stem_writers.h"

struct rered_renderer {
    HostedDriver driver;
    SoundSettings settings{driver};
    std::string error;

    // The song: its file, whether librered holds it open, and what the open told.
    std::string path;
    bool open = false;
    bool rendered = false; // played once: opened again before the next render
    uint32_t lengthMs = 0;     // the playing length: every track's tempo changes counted
    uint32_t libraryLengthMs = 0; // what SQPOPEN reported: the first track's tempo changes alone
    uint32_t openingTempo = 0; // µs per quarter note
    std::string title;
    std::optional<SongText> text; // the file's own bytes walked, once asked for

    SongSpeed speed;
    std::vector<rered_render_level> levels;
    int32_t cut = RERED_RENDER_CUT_NONE; // of the last render
    StemsAsked stems;
    uint32_t stemsSounded = 0; // of the last render
    bool keepNotes = false;
    std::string notesPath; // empty: no notes file
    NoteLog notes;         // of the last render that kept them

    int32_t Fail(std::string why, int32_t result = RERED_RENDER_FAILED) {
        error = std::move(why);
        return result;
    }
    // Opens path with librered; RERED_RENDER_OK or the failure.
    int32_t OpenSong(const std::string &songPath);
    void CloseSong();
    // The walk of the song's bytes, read the first time it is wanted.
    const SongText &Text();
    // Each stem's name for the open song.
    StemNames StemNamesOfSong();
    int32_t Run(const rered_render_output &output, const rered_render_job &job, rered_render_result &result);
};
