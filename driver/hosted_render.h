/* What ZOVAVODU.DRV offers a host beyond its ten entry points: pulling the audio of a
 * synthesizer opened without output (ZLMWCAOLI). */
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

#ifdef __cplusplus
}
#endif

#endif
