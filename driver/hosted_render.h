/* What ZOVAVODU.DRV offers a host beyond its ten entry points: pulling the audio of a
 * synthesizer opened without output (ZLMWCAOLI), settings for every later open, and why an
 * open failed. */
#ifndef RERED_DRIVER_HOSTED_RENDER_H
#define RERED_DRIVER_HOSTED_RENDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ZLMWPULLAUDIO: renders the next frames of interleaved stereo (left, right) as floats of
 * full scale 1.0 into the buffer. Returns the frames written, or -1 when no synthesizer was
 * opened without output or the buffer is null. */
#define RERED_DRIVER_PULL_ENTRY "ZLMWPULLAUDIO"
typedef int32_t (*PullAudioFn)(float *interleaved, uint32_t frames);

/* ZLMWSAMPLERATE: the sample rate of the synthesizer opened without output; 0 when none. */
#define RERED_DRIVER_RATE_ENTRY "ZLMWSAMPLERATE"
typedef uint32_t (*HostedSampleRateFn)(void);

/* ZLMWSETTING: a setting by the name its key has in section [VudOzaruvSetup] of ZOVAVODU.INI
 * (SoundFont, SampleRate up to 192000, BufferSize, Polyphony, Reverb, Chorus, Gain as a
 * factor on the normal level from 0 to 10, SilentOutput), in the profile's text form. It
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

#ifdef __cplusplus
}
#endif

#endif
