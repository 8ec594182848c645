/* The render engine, librered-render: a song of librered rendered offline through the
 * synthesizer driver into an audio file, a pipe or the caller's own function, 10 ms at a time,
 * so the audio is the same on every machine at any speed. It finds and loads the driver the
 * library loads, hands it the sound settings, runs the one render loop (the driver's delay, the
 * tail, the limits), writes every format, keeps the level frames, tells the song's facts and
 * puts every refusal into words.
 *
 * Plain C for any caller (ctypes included): opaque handles, structs of fixed-width fields,
 * texts copied into the caller's buffer as terminated strings cut to size, each returning the
 * length of the whole text. librered holds one song at a time per process, and so does the
 * engine: one renderer with a song open at a time. */
#ifndef RERED_RENDER_RERED_RENDER_H
#define RERED_RENDER_RERED_RENDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RERED_RENDER_VERSION_MAJOR 1
#define RERED_RENDER_VERSION_MINOR 1
#define RERED_RENDER_VERSION_PATCH 0

/* Results of the calls that can fail; the reason, in words, from rered_render_error. */
#define RERED_RENDER_OK 0
#define RERED_RENDER_FAILED 1
#define RERED_RENDER_STOPPED 2     /* the caller's progress or samples function asked to stop */
#define RERED_RENDER_PIPE_CLOSED 3 /* the reader of the pipe went away; nothing more to say */
#define RERED_RENDER_WRITE_FAILED 4 /* the output cannot be written: the operating system's reason */

/* The formats written; files of every format, pipes of all but WAV. */
#define RERED_FORMAT_WAV 0
#define RERED_FORMAT_FLAC 1
#define RERED_FORMAT_OGG 2 /* Vorbis */
#define RERED_FORMAT_OPUS 3 /* 8000, 12000, 16000, 24000 or 48000 Hz only */
#define RERED_FORMAT_RAW 4 /* headerless little-endian stereo */

/* One step of the song is 10 ms. */
#define RERED_RENDER_STEP_MS 10

/* What cut a render short of its song's end (rered_render_cut). */
#define RERED_RENDER_CUT_NONE 0
#define RERED_RENDER_CUT_MAX_LENGTH 1 /* the job's max_length_ms */
#define RERED_RENDER_CUT_OVERRUN 2    /* 60 s past the song's length: its end never came */

typedef struct rered_renderer rered_renderer;

/* Takes interleaved stereo (left, right) of full scale 1.0; returns 0 to go on, anything else
 * to stop the render (RERED_RENDER_STOPPED). */
typedef int32_t (*rered_samples_fn)(void *user, const float *interleaved, uint32_t frames);
/* Told after every step how far the render is; returns 0 to go on, anything else to stop it
 * (RERED_RENDER_STOPPED; the file is finished with what was rendered so far). */
typedef int32_t (*rered_progress_fn)(void *user, uint64_t rendered_ms, uint32_t length_ms);

/* Where the audio goes: path, or samples when path is null. */
typedef struct rered_render_output {
    const char *path;      /* a file or FIFO; "-" for standard output */
    int32_t format;        /* RERED_FORMAT_* */
    int32_t float_samples; /* non-zero: 32-bit float samples (WAV and raw), else 16-bit */
    rered_samples_fn samples;
    void *samples_user;
} rered_render_output;

typedef struct rered_render_job {
    uint32_t tail_ms;        /* sound kept after the song's end */
    uint32_t max_length_ms;  /* the song stops here; 0: at the latest 60 s past its length.
                                A song whose length cannot be counted needs it. */
    uint32_t muted_channels; /* bit n silences channel n (0..15) */
    int32_t keep_levels;     /* non-zero: keep a level frame every step (rered_render_levels) */
    rered_progress_fn progress; /* may be null */
    void *progress_user;
} rered_render_job;

typedef struct rered_render_result {
    uint32_t rate;   /* Hz */
    uint32_t steps;  /* 10 ms steps rendered, one level frame each when kept */
    uint64_t frames; /* stereo frames written */
    float peak;      /* the largest sample magnitude before clipping; 1.0 is full scale */
} rered_render_result;

/* Peaks of one 10 ms step on a scale where 127 is full scale. */
typedef struct rered_render_level {
    uint8_t channels[16]; /* as the synthesizer measures each channel */
    uint8_t left;         /* of the mixed output */
    uint8_t right;
} rered_render_level;

/* The notes as they sound (rered_render_keep_notes): each note from the frame the synthesizer
 * acted on its note-on to the frame it let the note go, frames of the render's audio. */
#define RERED_NOTE_END_OFF 0       /* its note-off, or a note-on at velocity 0 */
#define RERED_NOTE_END_PEDAL 1     /* the sustain pedal (controller 64) let it go after its note-off */
#define RERED_NOTE_END_RETRIGGER 2 /* its key struck again on its channel; the new note starts there */
#define RERED_NOTE_END_ALL_OFF 3   /* all sound off, or all notes off while no pedal held it */
#define RERED_NOTE_END_RENDER 4    /* still sounding when the render ended: its last frame */
#define RERED_NOTE_NO_OFF UINT64_MAX /* off_frame of a note whose note-off never came */

typedef struct rered_render_note {
    uint64_t start_frame;
    uint64_t end_frame;
    uint64_t off_frame; /* its note-off as written; before end_frame when the pedal held it */
    uint8_t channel;    /* 1..16; drums on 10 */
    uint8_t program;    /* the channel's program at the note-on, 0 before any change */
    uint8_t key;
    uint8_t velocity;
    int32_t end_cause;  /* RERED_NOTE_END_* */
} rered_render_note;

typedef struct rered_render_program_change {
    uint64_t frame;
    uint8_t channel; /* 1..16 */
    uint8_t program;
    uint8_t reserved[6];
} rered_render_program_change;

/* A tempo the song plays at from frame on; the first holds from the render's start. */
typedef struct rered_render_tempo {
    uint64_t frame;
    double bpm;        /* quarter notes a minute as heard, at the render's speed */
    uint32_t tempo_us; /* µs per quarter note as the song writes it */
    uint32_t reserved;
} rered_render_tempo;

/* A renderer on the driver librered loads ($RERED_DRIVER_DIR, else beside librered, else its
 * rered/ folder). Null, with why in the buffer, when the driver cannot be loaded. */
rered_renderer *rered_render_new(char *why, uint32_t size);
/* Closes its song and unloads the driver; null is allowed. */
void rered_render_free(rered_renderer *renderer);
/* Why the last call that failed did, in words; empty when none did. */
const char *rered_render_error(const rered_renderer *renderer);

/* A sound setting by its key in [VudOzaruvSetup] of ZOVAVODU.INI (SoundFont, SampleRate,
 * Polyphony, Reverb, Chorus, Gain, Limiter, SilentOutput, BufferSize), in the profile's text
 * form; it stands before the profile's for every later start. A null value forgets the key, a
 * null key forgets every setting. RERED_RENDER_FAILED when the driver refuses it, the reason
 * ("KEY=VALUE: " and what rered_render_check_setting says) from rered_render_error. */
int32_t rered_render_set(rered_renderer *renderer, const char *key, const char *value);
/* Whether the sound setting key takes value (in the profile's text form), before any renderer;
 * also the job's TailMs (its tail_ms) and MaxLengthS (its max_length_ms in seconds):
 * RERED_RENDER_FAILED, with why in the buffer ("needs a whole number from 16 to 4096"), when
 * it does not or key names no setting; why is empty when it does. */
int32_t rered_render_check_setting(const char *key, const char *value, char *why, uint32_t size);
/* The profile's values the synthesizer will ignore (and play with its default), keys set by
 * rered_render_set aside: one line each, "FILE: KEY=VALUE is not ...", ending in a newline. */
uint32_t rered_render_profile_notes(rered_renderer *renderer, char *dest, uint32_t size);
/* The SoundFont the synthesizer plays with: the one loaded, else the one a start would load now;
 * empty when there is none. */
uint32_t rered_render_sound_font(const rered_renderer *renderer, char *dest, uint32_t size);
/* Why the synthesizer did not start, in the driver's words, with the profile that named the
 * SoundFont when it did; empty when it started. */
uint32_t rered_render_start_trouble(const rered_renderer *renderer, char *dest, uint32_t size);
/* Where a real-time synthesizer's sound goes: RERED_OUTPUT_* of <rered/rered_driver.h>. */
int16_t rered_render_output_state(const rered_renderer *renderer);

/* Opens a song file with librered for rendering. RERED_RENDER_FAILED, with the reason, when the
 * file cannot be read or the library refuses it, or when it is no MIDI file it can render. */
int32_t rered_render_open(rered_renderer *renderer, const char *path);
/* Closes the open song, if any. */
void rered_render_close(rered_renderer *renderer);
/* The open song's playing length in ms as librered counts it; RERED_LENGTH_UNKNOWN (see
 * <rered/rered.h>) when it cannot be counted. */
uint32_t rered_render_length_ms(const rered_renderer *renderer);
/* The open song's length as SQPOPEN reports it: every track timed by the first track's tempo
 * changes alone, which callers of librered may rely on; RERED_LENGTH_UNKNOWN when it cannot be
 * counted. Not what a render plays to when the song sets its tempo in another track. */
uint32_t rered_render_library_length_ms(const rered_renderer *renderer);
/* The open song's title as its file has it; empty when it names none. */
uint32_t rered_render_title(const rered_renderer *renderer, char *dest, uint32_t size);
/* Each channel's first program (0..127), -1 for a channel without one. */
int32_t rered_render_programs(rered_renderer *renderer, int16_t programs[16]);
/* The first thing wrong with the open song's bytes, in words (why its length cannot be counted,
 * say); empty when nothing is. */
uint32_t rered_render_song_problem(rered_renderer *renderer, char *dest, uint32_t size);
/* The open song's text and lyric events in time order: how many there are, and one of them with
 * its time in ms and its meta type (1 text, 5 lyric; 0 past the last), its bytes as the file has
 * them. */
uint32_t rered_render_lyric_count(rered_renderer *renderer);
uint32_t rered_render_lyric(rered_renderer *renderer, uint32_t index, uint64_t *ms, uint8_t *type, char *dest,
                            uint32_t size);

/* The speed of the renders that follow: the song plays at times / per of its own speed for its
 * whole length, every tempo it sets alike; its length, rendered_ms and max_length_ms stay in
 * the song's own time, and a step of it pulls 10 ms x per / times of audio. 1 / 1, the default,
 * renders as the song is written. RERED_RENDER_FAILED when the speed lies outside 1/10 to 10. */
int32_t rered_render_set_speed(rered_renderer *renderer, uint32_t times, uint32_t per);
/* The tempo the open song starts at, in microseconds per quarter note; 0 without a song. */
uint32_t rered_render_opening_tempo(const rered_renderer *renderer);
/* What cut the last render short of its song's end: RERED_RENDER_CUT_*. */
int32_t rered_render_cut(const rered_renderer *renderer);

/* Renders the open song from its start into output; fills result when it is not null. A file
 * the render made is removed again when the render fails; one it stopped is finished with what
 * was rendered. */
int32_t rered_render_run(rered_renderer *renderer, const rered_render_output *output, const rered_render_job *job,
                         rered_render_result *result);
/* The level frames of the last render with keep_levels: copies up to count, returns how many
 * there are. */
uint32_t rered_render_levels(const rered_renderer *renderer, rered_render_level *dest, uint32_t count);

/* Stems: each MIDI channel's own audio from the same pass of the synthesizer as the mix, before
 * the mix's peak limiter; frame n of each holds what was sent for frame n, as in the mix. Stems
 * 0 to 15 are MIDI channels 1 to 16 without effects, stem 16 the reverb and chorus of them all:
 * summed, they are the mix before its limiter. A stem that never sounds is left out; one that
 * does runs from the render's start. Not at a rate above the synthesizer's highest, whose mix
 * is converted. */
#define RERED_RENDER_STEMS 17
/* Takes the next frames of one stem as interleaved stereo of full scale 1.0; returns 0 to go
 * on, anything else to stop the render (RERED_RENDER_STOPPED). */
typedef int32_t (*rered_stem_fn)(void *user, uint32_t stem, const float *interleaved, uint32_t frames);
/* The renders that follow also write every stem that sounds into the folder, which must exist,
 * as its name (rered_render_stem_name) with the format's extension; each under a temporary name
 * (".NAME.EXT.PID.part") until the render ends, then renamed, and removed when it fails. A null
 * folder writes no stems. RERED_RENDER_FAILED for a format that does not exist. */
int32_t rered_render_stems_to_folder(rered_renderer *renderer, const char *folder, int32_t format, int32_t float_samples);
/* The renders that follow also hand every stem that sounds to samples, its first call holding
 * the silence before it sounded; null hands none. Stops a folder's stems, as a folder stops these. */
int32_t rered_render_stems_to_function(rered_renderer *renderer, rered_stem_fn samples, void *user);
/* A stem's name for the open song: the channel's number and the General MIDI name of its first
 * program, "01-acoustic-grand-piano" (program 0 when it sets none), "10-drums" on channel 10
 * whatever its program, and "effects" for stem 16. Empty past the last stem. */
uint32_t rered_render_stem_name(rered_renderer *renderer, uint32_t stem, char *dest, uint32_t size);
/* Bit n set: stem n sounded in the last render, and has its file when they went to a folder. */
uint32_t rered_render_stems_sounded(const rered_renderer *renderer);
/* Whether the renders that follow keep the notes as they sound, the program changes and the
 * tempos (rered_render_notes and the two after it). Notes of a muted channel are not among them:
 * the synthesizer never got them. RERED_RENDER_FAILED when the driver cannot tell what it took. */
int32_t rered_render_keep_notes(rered_renderer *renderer, int32_t keep);
/* The renders that follow also write what they keep into path, CSV or JSON by its extension
 * (.csv, .json), made under a temporary name and renamed when whole, removed when the render
 * fails; null writes none. RERED_RENDER_FAILED, with the reason, for any other extension. */
int32_t rered_render_notes_file(rered_renderer *renderer, const char *path);
/* What the last render kept: copies up to count, returns how many there are. */
uint32_t rered_render_notes(const rered_renderer *renderer, rered_render_note *dest, uint32_t count);
uint32_t rered_render_program_changes(const rered_renderer *renderer, rered_render_program_change *dest,
                                      uint32_t count);
uint32_t rered_render_tempos(const rered_renderer *renderer, rered_render_tempo *dest, uint32_t count);
/* The General MIDI name of program 0..127 on channel 1..16; "Drums" on channel 10. */
const char *rered_render_instrument_name(int32_t channel, int32_t program);

/* The format a -T style name (wav, flac, ogg, oga, opus, raw) or a file name's extension gives;
 * -1 for none. */
int32_t rered_render_format_named(const char *name);
int32_t rered_render_format_of(const char *path);
/* The extension with its dot, ".wav"; empty for no format. */
const char *rered_render_format_extension(int32_t format);
/* Why no format was found, in words: for name when it is not null ("no file type 'aiff' (wav,
 * flac, ogg, opus or raw)"), else for the file name path. */
uint32_t rered_render_format_unknown(const char *name, const char *path, char *dest, uint32_t size);
/* Why output cannot hold stereo at rate (or a pipe cannot take the format); empty when it can. */
uint32_t rered_render_format_refusal(const rered_render_output *output, uint32_t rate, char *dest, uint32_t size);
/* Why librered refused the song file at path with code (a negative SQPOPEN result), in words:
 * the operating system's reason when the file cannot be read (missing, a folder, empty). */
uint32_t rered_render_refusal(int16_t code, const char *path, char *dest, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
