// The exports of librered-render: each a thin door into the renderer, no exception let through.
#include <rered/rered_render.h>

#include <new>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "platform/kernel/copy_text.h"
#include "render/audio_file_writer.h"
#include "render/gm_instruments.h"
#include "render/notes_file.h"
#include "render/renderer.h"
#include "render/setting_check.h"
#include "render/song_file.h"
#include "render/song_refusal.h"

// C linkage keeps the names unmangled, and the attribute exports them even from a build that hides
// its symbols by default.
#define RENDER_API extern "C" __attribute__((visibility("default")))

// The caller owns the renderer and gives it back through rered_render_free. On failure the answer
// is null and why holds the reason; on success why is made empty.
RENDER_API rered_renderer *rered_render_new(char *why, uint32_t size) {
    auto *renderer = new (std::nothrow) rered_renderer;
    if (renderer == nullptr) {
        CopyText("out of memory", why, size);
        return nullptr;
    }
    // The driver is a member, so its loading has been tried by the time new returns. A renderer
    // without a driver is deleted here and does not reach the caller.
    if (!renderer->driver.Loaded()) {
        CopyText(renderer->driver.Error(), why, size);
        delete renderer;
        return nullptr;
    }
    CopyText("", why, size);
    return renderer;
}

// Null is accepted. The song has to be closed explicitly, because rered_renderer declares no
// destructor that would tell the library.
RENDER_API void rered_render_free(rered_renderer *renderer) {
    if (renderer == nullptr) return;
    renderer->CloseSong();
    delete renderer;
}

// Points into the renderer's own string: a later call that sets or clears the error can make the
// pointer stale, so copy the text to keep it.
RENDER_API const char *rered_render_error(const rered_renderer *renderer) { return renderer->error.c_str(); }

// Clears the error on success, which not every call here does: rered_render_set_speed, for one,
// leaves an older text standing. The result code, not the text, tells whether a call worked.
RENDER_API int32_t rered_render_set(rered_renderer *renderer, const char *key, const char *value) {
    std::string why;
    if (!renderer->settings.Set(key, value, why)) return renderer->Fail(why);
    renderer->error.clear();
    return RERED_RENDER_OK;
}

// Needs no renderer, so a setting can be checked before one is made. The first text in reason
// stands when key or value is null, because the && then stops before CheckRenderValue could
// replace it.
RENDER_API int32_t rered_render_check_setting(const char *key, const char *value, char *why, uint32_t size) {
    std::string reason = "needs a key and a value";
    const bool taken = key != nullptr && value != nullptr && CheckRenderValue(key, value, reason);
    CopyText(taken ? "" : reason, why, size);
    return taken ? RERED_RENDER_OK : RERED_RENDER_FAILED;
}

RENDER_API uint32_t rered_render_profile_notes(rered_renderer *renderer, char *dest, uint32_t size) {
    return CopyText(renderer->settings.ProfileNotes(), dest, size);
}

RENDER_API uint32_t rered_render_sound_font(const rered_renderer *renderer, char *dest, uint32_t size) {
    return CopyText(renderer->driver.SoundFont(), dest, size);
}

RENDER_API uint32_t rered_render_start_trouble(const rered_renderer *renderer, char *dest, uint32_t size) {
    return CopyText(renderer->settings.StartTrouble(), dest, size);
}

RENDER_API int16_t rered_render_output_state(const rered_renderer *renderer) { return renderer->driver.outputState(); }

// A null path is refused before OpenSong runs, so the song already open stays open; a failure
// inside OpenSong has closed it.
RENDER_API int32_t rered_render_open(rered_renderer *renderer, const char *path) {
    if (path == nullptr) return renderer->Fail("no file named");
    const int32_t opened = renderer->OpenSong(path);
    if (opened == RERED_RENDER_OK) renderer->error.clear();
    return opened;
}

RENDER_API void rered_render_close(rered_renderer *renderer) { renderer->CloseSong(); }

// Both lengths are 0 while no song is open, and RERED_LENGTH_UNKNOWN is the largest value they
// take.
RENDER_API uint32_t rered_render_length_ms(const rered_renderer *renderer) { return renderer->lengthMs; }
RENDER_API uint32_t rered_render_library_length_ms(const rered_renderer *renderer) { return renderer->libraryLengthMs; }

// The speed is stored only when accepted and holds for later renders and other songs too, as
// CloseSong does not reset it. With times 3 and per 2, a song of 180 seconds takes 180 x 2 / 3 =
// 120.
RENDER_API int32_t rered_render_set_speed(rered_renderer *renderer, uint32_t times, uint32_t per) {
    const SongSpeed speed = SongSpeed::Of(times, per);
    if (times == 0 || per == 0 || !speed.WithinBounds()) {
        return renderer->Fail("the speed " + std::to_string(times) + "/" + std::to_string(per) + " lies outside 1/10 to 10");
    }
    renderer->speed = speed;
    return RERED_RENDER_OK;
}

// In the song's own time, not scaled by the speed set: 500000 means 120 quarter notes a minute
// even at 2/1.
RENDER_API uint32_t rered_render_opening_tempo(const rered_renderer *renderer) { return renderer->openingTempo; }

RENDER_API int32_t rered_render_cut(const rered_renderer *renderer) { return renderer->cut; }

RENDER_API uint32_t rered_render_title(const rered_renderer *renderer, char *dest, uint32_t size) {
    return CopyText(renderer->title, dest, size);
}

// The renderer is not const here, nor in the text calls below, because the first of them makes
// Text() read the file and keep the result. With no song open, programs is left as it was.
RENDER_API int32_t rered_render_programs(rered_renderer *renderer, int16_t programs[16]) {
    if (!renderer->open) return renderer->Fail("no song is open");
    const ChannelPrograms &found = renderer->Text().programs;
    for (size_t channel = 0; channel < found.size(); ++channel) programs[channel] = static_cast<int16_t>(found[channel]);
    return RERED_RENDER_OK;
}

// Empty when no song is open as well as when the walk met no problem.
RENDER_API uint32_t rered_render_song_problem(rered_renderer *renderer, char *dest, uint32_t size) {
    return CopyText(renderer->open ? renderer->Text().problem : "", dest, size);
}

RENDER_API uint32_t rered_render_lyric_count(rered_renderer *renderer) {
    return renderer->open ? static_cast<uint32_t>(renderer->Text().events.size()) : 0;
}

// An index past the end makes type 0 and the text empty but leaves ms as it was. With no song open
// the count is 0, so each index counts as past the end.
RENDER_API uint32_t rered_render_lyric(rered_renderer *renderer, uint32_t index, uint64_t *ms, uint8_t *type, char *dest,
                                       uint32_t size) {
    if (index >= rered_render_lyric_count(renderer)) {
        if (type != nullptr) *type = 0;
        return CopyText("", dest, size);
    }
    const TextEvent &event = renderer->Text().events[index];
    if (ms != nullptr) *ms = event.ms;
    if (type != nullptr) *type = event.type;
    return CopyText(event.bytes, dest, size);
}

RENDER_API int32_t rered_render_run(rered_renderer *renderer, const rered_render_output *output, const rered_render_job *job,
                                    rered_render_result *result) {
    if (output == nullptr || job == nullptr) return renderer->Fail("no output or job given");
    // Stays zeroed when Run fails before its loop, so result then gets zeros and not the numbers
    // of an earlier render. A null output or job returns sooner and leaves result untouched.
    rered_render_result kept{};
    int32_t ran = RERED_RENDER_FAILED;
    try {
        ran = renderer->Run(*output, *job, kept);
    } catch (const std::bad_alloc &) {
        ran = renderer->Fail("out of memory");
    }
    // A render stopped on request is not a failure, so it clears the error too.
    if (ran == RERED_RENDER_OK || ran == RERED_RENDER_STOPPED) renderer->error.clear();
    if (result != nullptr) *result = kept;
    return ran;
}

// Returns how many levels are kept, whatever count is: call with a null dest to learn the size,
// then again with room for them. With 500 kept and a count of 100, 100 are copied and 500 is
// returned.
RENDER_API uint32_t rered_render_levels(const rered_renderer *renderer, rered_render_level *dest, uint32_t count) {
    const auto kept = static_cast<uint32_t>(renderer->levels.size());
    for (uint32_t i = 0; dest != nullptr && i < count && i < kept; ++i) dest[i] = renderer->levels[i];
    return kept;
}

// A null folder drops the stems asked for. An unknown format is refused before the earlier choice
// is reset, so that choice survives; whether the folder exists is not checked until Run.
RENDER_API int32_t rered_render_stems_to_folder(rered_renderer *renderer, const char *folder, int32_t format,
                                               int32_t float_samples) {
    if (folder != nullptr && AudioFileExtension(format)[0] == '\0') {
        return renderer->Fail("no such format: " + std::to_string(format));
    }
    renderer->stems = {};
    if (folder != nullptr) renderer->stems = {folder, {static_cast<AudioFileType>(format), float_samples != 0}, nullptr, nullptr};
    return RERED_RENDER_OK;
}

// Replaces a folder asked for earlier, since both calls reset the same request.
RENDER_API int32_t rered_render_stems_to_function(rered_renderer *renderer, rered_stem_fn samples, void *user) {
    renderer->stems = {};
    renderer->stems.samples = samples;
    renderer->stems.samplesUser = user;
    return RERED_RENDER_OK;
}

RENDER_API uint32_t rered_render_stem_name(rered_renderer *renderer, uint32_t stem, char *dest, uint32_t size) {
    // Has to come first, as stem indexes the array of names below.
    if (stem >= RERED_RENDER_STEMS) return CopyText("", dest, size);
    return CopyText(renderer->open ? renderer->StemNamesOfSong()[stem] : StemName(stem, -1), dest, size);
}

RENDER_API uint32_t rered_render_stems_sounded(const rered_renderer *renderer) { return renderer->stemsSounded; }
// Turning this off does not stop the notes from being kept while a notes path is set, because Run
// keeps them for either reason.
RENDER_API int32_t rered_render_keep_notes(rered_renderer *renderer, int32_t keep) {
    if (keep != 0 && renderer->driver.received == nullptr) return renderer->Fail("the synthesizer driver cannot tell the notes it played");
    renderer->keepNotes = keep != 0;
    return RERED_RENDER_OK;
}

// Null ends the writing of notes, and a refused path leaves the former one in force. An accepted
// path holds for later renders as well, so each of them replaces the file unless another path is
// set in between.
RENDER_API int32_t rered_render_notes_file(rered_renderer *renderer, const char *path) {
    if (path == nullptr) {
        renderer->notesPath.clear();
        return RERED_RENDER_OK;
    }
    if (const std::string refusal = NotesFileRefusal(path); !refusal.empty()) return renderer->Fail(refusal);
    if (renderer->driver.received == nullptr) return renderer->Fail("the synthesizer driver cannot tell the notes it played");
    renderer->notesPath = path;
    return RERED_RENDER_OK;
}

namespace {

// The same contract as rered_render_levels: copies at most count records, none for a null dest,
// and returns how many are kept.
template <typename Record>
uint32_t CopyRecords(const std::vector<Record> &kept, Record *dest, uint32_t count) {
    for (uint32_t i = 0; dest != nullptr && i < count && i < kept.size(); ++i) dest[i] = kept[i];
    return static_cast<uint32_t>(kept.size());
}

} // namespace

// Run empties the log when it starts a new render, so fetch the notes before that; closing the
// song leaves them in place.
RENDER_API uint32_t rered_render_notes(const rered_renderer *renderer, rered_render_note *dest, uint32_t count) {
    return CopyRecords(renderer->notes.notes, dest, count);
}

RENDER_API uint32_t rered_render_program_changes(const rered_renderer *renderer, rered_render_program_change *dest,
                                                 uint32_t count) {
    return CopyRecords(renderer->notes.programs, dest, count);
}

RENDER_API uint32_t rered_render_tempos(const rered_renderer *renderer, rered_render_tempo *dest, uint32_t count) {
    return CopyRecords(renderer->notes.tempos, dest, count);
}

// Channels count from 1 for the caller and from 0 inside, so channel 10 is looked up as 9.
RENDER_API const char *rered_render_instrument_name(int32_t channel, int32_t program) {
    return GmInstrumentName(channel - 1, program);
}

// Null is answered like an unknown name, with -1, which no entry of the format list has as its
// number.
RENDER_API int32_t rered_render_format_named(const char *name) {
    const auto type = name != nullptr ? AudioFileTypeNamed(name) : std::nullopt;
    return type ? static_cast<int32_t>(*type) : -1;
}

RENDER_API int32_t rered_render_format_of(const char *path) {
    const auto type = path != nullptr ? AudioFileTypeOf(path) : std::nullopt;
    return type ? static_cast<int32_t>(*type) : -1;
}

RENDER_API const char *rered_render_format_extension(int32_t format) { return AudioFileExtension(format); }

RENDER_API uint32_t rered_render_format_unknown(const char *name, const char *path, char *dest, uint32_t size) {
    std::vector<std::string> known;
    // The first empty extension ends the list, so format numbers have to run from 0 without a gap
    // for all to be named.
    for (int32_t format = 0; AudioFileExtension(format)[0] != '\0'; ++format) known.emplace_back(AudioFileExtension(format));
    std::string list;
    for (size_t i = 0; i < known.size(); ++i) {
        const std::string &extension = known[i];
        // Three entries a, b and c become "a, b or c". When a type name was given, substr cuts the
        // leading dot, so the list shows names and not extensions.
        list += (i == 0 ? "" : i + 1 == known.size() ? " or " : ", ") + (name != nullptr ? extension.substr(1) : extension);
    }
    // When both are given, the name decides the message and path is not used.
    if (name != nullptr) return CopyText("no file type '" + std::string(name) + "' (" + list + ")", dest, size);
    return CopyText("cannot tell the file type of " + std::string(path != nullptr ? path : "") + ": name it " + list, dest, size);
}

// Lets a caller learn before a render whether the format suits this rate and target; an empty text
// means no objection. output is read without a null test, so it has to be given.
RENDER_API uint32_t rered_render_format_refusal(const rered_render_output *output, uint32_t rate, char *dest, uint32_t size) {
    if (AudioFileExtension(output->format)[0] == '\0') return CopyText("no such format", dest, size);
    const AudioFileFormat format{static_cast<AudioFileType>(output->format), output->float_samples != 0};
    const bool toPipe = output->path != nullptr && IsStandardOutput(output->path);
    return CopyText(AudioFormatRefusal(format, static_cast<int>(rate), toPipe), dest, size);
}

RENDER_API uint32_t rered_render_refusal(int16_t code, const char *path, char *dest, uint32_t size) {
    // A file the system will not give the library (missing, a folder, unreadable, empty) is
    // refused for that reason, as rered says before it asks the library at all.
    std::string why;
    // RERED_ALREADY_OPEN tells about the library and not the file, so the file check is passed
    // over and the code is explained by itself.
    if (path != nullptr && code != RERED_ALREADY_OPEN && !CheckSongFile(path, why)) return CopyText(why, dest, size);
    return CopyText(SongRefusal(code, path != nullptr ? ReadSongBytes(path) : std::vector<uint8_t>{}), dest, size);
}
