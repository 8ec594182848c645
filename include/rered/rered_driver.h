/* The synthesizer driver ZOVAVODU.DRV: its ten entry points as the library calls them, and the
 * entries a host uses to render offline. The render engine (<rered/rered_render.h>) renders
 * through them for an application; one that renders by hand loads the same file the library
 * loads, opens the song with SQPOPEN, starts it on SYNTH_HOSTED_DEVICE and pulls 10 ms of
 * audio after every SQPSEQDRIVE(10). The library takes the regular file of this name from
 * $RERED_DRIVER_DIR when that is set and not empty, else from the folder of librered.so, else
 * from the rered folder there; never from a search path. */
#ifndef RERED_API_RERED_DRIVER_H
#define RERED_API_RERED_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RERED_DRIVER_FILE_NAME "ZOVAVODU.DRV"

/* Every entry is looked up by the name its macro gives, never by a name spelled out elsewhere:
 * a misspelt name would leave the entry missing without a word. */

/* OPENVUDOZARUV: opens the synthesizer on the machine's audio output; 0 on success. */
#define RERED_DRIVER_OPEN_ENTRY "OPENVUDOZARUV"
typedef int16_t (*OpenSynthFn)(void);
/* CLOSEVUDOZARUV: silences and closes the synthesizer opened by OPENVUDOZARUV. */
#define RERED_DRIVER_CLOSE_ENTRY "CLOSEVUDOZARUV"
typedef void (*CloseSynthFn)(void);
/* ZLQUEORSENDMIDIBYTE (real-time) and ZLWMAGF (hosted): plays whole MIDI messages; 0 on success. */
#define RERED_DRIVER_SEND_ENTRY "ZLQUEORSENDMIDIBYTE"
#define RERED_DRIVER_HOSTED_SEND_ENTRY "ZLWMAGF"
typedef int16_t (*SendMidiBytesFn)(const uint8_t *bytes, uint16_t count);
/* ZLMWCAOLI: opens the synthesizer without audio output, for a host that pulls the audio;
 * the four words are the settings MIDISENDSETMWSPEC stored. 0 on success. */
#define RERED_DRIVER_HOSTED_OPEN_ENTRY "ZLMWCAOLI"
typedef int16_t (*OpenHostedSynthFn)(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth);
/* ZLMWRED: closes the synthesizer opened by ZLMWCAOLI. */
#define RERED_DRIVER_HOSTED_CLOSE_ENTRY "ZLMWRED"
typedef void (*CloseHostedSynthFn)(void);
/* ZLGETTRACKLEVEL: 16 channel levels, then 16 left/right pairs, each 0..127, measured from the
 * synthesizer's own audio. */
#define RERED_DRIVER_LEVELS_ENTRY "ZLGETTRACKLEVEL"
typedef void (*GetTrackLevelFn)(uint8_t *channelLevels16, uint8_t *leftRight32);
/* ZLSETMASTERVOLUME, ZLGETMASTERVOLUME: the driver's master volume, 0 (silent) to 256 (full). */
#define RERED_DRIVER_SET_VOLUME_ENTRY "ZLSETMASTERVOLUME"
#define RERED_DRIVER_GET_VOLUME_ENTRY "ZLGETMASTERVOLUME"
typedef void (*SetMasterVolumeFn)(uint16_t volume);
typedef uint16_t (*GetMasterVolumeFn)(void);
/* ZLGETDRIVEMARGINE: how far the audio runs behind the messages, in ms. */
#define RERED_DRIVER_MARGIN_ENTRY "ZLGETDRIVEMARGINE"
typedef uint16_t (*GetDriveMarginFn)(void);

/* ZLMWPULLAUDIO: renders the next frames of interleaved stereo (left, right) as floats of full
 * scale 1.0 into the buffer. Returns the frames written, or -1 when no synthesizer was opened
 * without output or the buffer is null. */
#define RERED_DRIVER_PULL_ENTRY "ZLMWPULLAUDIO"
typedef int32_t (*PullAudioFn)(float *interleaved, uint32_t frames);

/* ZLMWPULLSTEMS: pulls the same frames as ZLMWPULLAUDIO into interleaved, from the same one
 * pass of the synthesizer, and each part of that mix into stems: RERED_DRIVER_STEMS blocks of
 * interleaved stereo, frames long each, one after the other: MIDI channels 1 to 16 without
 * effects, then the reverb and chorus of all of them. Summed, they are the mix before the peak
 * limiter, and they do not lag the MIDI: frame n of the stems is frame n + ZLMWPULLDELAY of the
 * mix. Returns the frames written, or -1 as ZLMWPULLAUDIO does, and when the synthesizer's
 * audio is converted to the rate asked for (above its highest rate). frames 0 asks whether
 * stems can be pulled at all. */
#define RERED_DRIVER_PULL_STEMS_ENTRY "ZLMWPULLSTEMS"
#define RERED_DRIVER_STEMS 17
typedef int32_t (*PullStemsFn)(float *interleaved, float *stems, uint32_t frames);

/* ZLMWSAMPLERATE: the sample rate of the synthesizer opened without output; 0 when none. */
#define RERED_DRIVER_RATE_ENTRY "ZLMWSAMPLERATE"
typedef uint32_t (*HostedSampleRateFn)(void);

/* ZLMWSETTING: a setting by the name its key has in section [VudOzaruvSetup] of ZOVAVODU.INI
 * (SoundFont, SampleRate up to 192000, BufferSize, Polyphony, Reverb, Chorus, Gain as a
 * factor on the normal level from 0 to 10, Limiter, SilentOutput), in the profile's text form. It
 * stands before the profile's value for every later open while the driver stays loaded. A
 * null value forgets the key, a null key forgets them all. */
#define RERED_DRIVER_SETTING_ENTRY "ZLMWSETTING"
#define RERED_SETTING_TAKEN 0
#define RERED_SETTING_UNKNOWN 1   /* no such key */
#define RERED_SETTING_BAD_VALUE 2 /* a value the key does not take; nothing changed */
typedef int16_t (*SetSettingFn)(const char *key, const char *value);

/* ZLMWOPENERROR: why the last open failed, in words, as a terminated string cut to size;
 * empty after an open that worked. Returns the length of the whole text. */
#define RERED_DRIVER_OPEN_ERROR_ENTRY "ZLMWOPENERROR"
typedef uint32_t (*OpenErrorFn)(char *dest, uint32_t size);

/* ZLMWPULLDELAY: how many frames the pulled audio lags the MIDI sent, the look-ahead of the
 * driver's peak limiter (0 with Limiter=0); 0 when no synthesizer was opened without output.
 * A host that wants frame n of its audio to hold what it sent for frame n drops that many
 * frames first and pulls as many more at the end. */
#define RERED_DRIVER_DELAY_ENTRY "ZLMWPULLDELAY"
typedef uint32_t (*PullDelayFn)(void);
/* ZLMWSOUNDFONT: the SoundFont file the open synthesizer loaded, or the one an open would load
 * now (the one named in the settings, else the system's default), links resolved, as a
 * terminated string cut to size; empty when there is none. Returns the length of the whole text. */
#define RERED_DRIVER_SOUND_FONT_ENTRY "ZLMWSOUNDFONT"
typedef uint32_t (*SoundFontFn)(char *dest, uint32_t size);

/* ZLMWOUTPUTSTATE: where the real-time synthesizer's sound goes. A device whose server goes
 * away is given up for the silent sink, and the synthesizer plays on there. */
#define RERED_DRIVER_OUTPUT_ENTRY "ZLMWOUTPUTSTATE"
#define RERED_OUTPUT_CLOSED 0      /* no real-time synthesizer is open */
#define RERED_OUTPUT_DEVICE 1      /* the system's audio device */
#define RERED_OUTPUT_SILENT 2      /* the silent sink, as SilentOutput or RERED_AUDIO_SINK=silent ask */
#define RERED_OUTPUT_NO_DEVICE 3   /* the silent sink, since no audio device could be opened */
#define RERED_OUTPUT_SERVER_GONE 4 /* the silent sink, since the device's server went away */
typedef int16_t (*OutputStateFn)(void);

/* ZLMWRECEIVED: the channel messages (0x80..0xEF) the synthesizer opened without output took
 * since the last call, oldest first, each with the frame of its audio at which the synthesizer
 * acted on it: it takes messages at the start of its next block of frames, so a note-on sent
 * after frame f sounds from the first block boundary at or past f. Frames count from the open,
 * as the host's audio counts them once it dropped ZLMWPULLDELAY frames. Copies up to count into
 * dest and forgets them; returns how many it copied, so a host asks again while it gets count.
 * Up to RERED_DRIVER_RECEIVED_KEPT messages wait for a host; later ones are dropped until it
 * takes some. Newer than the driver of RERED 1.0.0, which lacks it. */
#define RERED_DRIVER_RECEIVED_ENTRY "ZLMWRECEIVED"
#define RERED_DRIVER_RECEIVED_KEPT 65536u
typedef struct rered_driver_message {
    uint64_t frame;
    uint8_t status; /* with the channel in the low four bits */
    uint8_t data1;
    uint8_t data2; /* 0 for the one-data-byte kinds */
    uint8_t reserved[5];
} rered_driver_message;
typedef uint32_t (*ReceivedMessagesFn)(rered_driver_message *dest, uint32_t count);

/* Every entry of the driver as X(name, type), for code that walks them all. */
#define RERED_DRIVER_ENTRIES(X)                               \
    X(RERED_DRIVER_OPEN_ENTRY, OpenSynthFn)                   \
    X(RERED_DRIVER_CLOSE_ENTRY, CloseSynthFn)                 \
    X(RERED_DRIVER_SEND_ENTRY, SendMidiBytesFn)               \
    X(RERED_DRIVER_HOSTED_SEND_ENTRY, SendMidiBytesFn)        \
    X(RERED_DRIVER_HOSTED_OPEN_ENTRY, OpenHostedSynthFn)      \
    X(RERED_DRIVER_HOSTED_CLOSE_ENTRY, CloseHostedSynthFn)    \
    X(RERED_DRIVER_LEVELS_ENTRY, GetTrackLevelFn)             \
    X(RERED_DRIVER_SET_VOLUME_ENTRY, SetMasterVolumeFn)       \
    X(RERED_DRIVER_GET_VOLUME_ENTRY, GetMasterVolumeFn)       \
    X(RERED_DRIVER_MARGIN_ENTRY, GetDriveMarginFn)            \
    X(RERED_DRIVER_PULL_ENTRY, PullAudioFn)                   \
    X(RERED_DRIVER_PULL_STEMS_ENTRY, PullStemsFn)             \
    X(RERED_DRIVER_RATE_ENTRY, HostedSampleRateFn)            \
    X(RERED_DRIVER_SETTING_ENTRY, SetSettingFn)               \
    X(RERED_DRIVER_OPEN_ERROR_ENTRY, OpenErrorFn)             \
    X(RERED_DRIVER_DELAY_ENTRY, PullDelayFn)                  \
    X(RERED_DRIVER_SOUND_FONT_ENTRY, SoundFontFn)             \
    X(RERED_DRIVER_OUTPUT_ENTRY, OutputStateFn)               \
    X(RERED_DRIVER_RECEIVED_ENTRY, ReceivedMessagesFn)

#ifdef __cplusplus
}
#endif

#endif
