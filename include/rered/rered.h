/* RERED: a MIDI-file player library. The host loads librered.so and calls these 23
 * functions; one song and one output at a time, held inside the library. */
#ifndef RERED_API_RERED_H
#define RERED_API_RERED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RERED_BUILDING_LIBRARY)
#define RERED_API __attribute__((visibility("default")))
#else
#define RERED_API
#endif

/* The version of this header, which is the version of the library it came with. The library
 * in use tells its own by its file name (librered.so.MAJOR.MINOR.PATCH); a program built
 * against MAJOR runs with any librered.so.MAJOR. */
#define RERED_VERSION_MAJOR 1
#define RERED_VERSION_MINOR 1
#define RERED_VERSION_PATCH 0

/* Device ids beyond the machine's MIDI ports. */
#define SYNTH_DEVICE        0x7FFF /* the synthesizer driver, paced by the library's 10 ms timer */
#define SYNTH_HOSTED_DEVICE 0x7FFE /* the synthesizer driver, stepped by the host through SQPSEQDRIVE */

/* Return codes (signed 16-bit unless an export says otherwise). */
#define RERED_OK             0    /* done; SQPOPEN: loaded natively; not playing / not ended */
#define RERED_MCI_OPENED     1    /* SQPOPEN: opened through the media-control fallback; playing; ended */
#define RERED_HEADERED       2    /* SQPOPEN: loaded natively from behind a 128-byte header */
#define RERED_NOTHING        (-1) /* nothing to act on, file cannot be opened, output cannot be opened */
#define RERED_NOT_MIDI       (-2) /* not a usable MIDI file; SQPPLAYSTART: output cannot be opened */
#define RERED_NO_MEMORY      (-3) /* the song block cannot be allocated, locked or page-locked */
#define RERED_ALREADY_OPEN   (-4) /* a song is already open; nothing changed */
#define RERED_MCI_FULL_LEVEL 127  /* master volume and meters while the fallback plays */

/* SQPOPEN's length of a song too long to count in milliseconds. */
#define RERED_LENGTH_UNKNOWN 0xFFFFFFFEu
/* GETSONGWORK's block: the sequencer record of this many bytes, then the MIDI image. */
#define RERED_SONG_WORK_SIZE 3604u
/* Little-endian 32-bit fields of the record, by byte offset: what a 10 ms step is worth
 * (the division x 10000 after SQPOPEN and SQPLOCATE; every tick costs the tempo in force) and
 * the tempo in force in microseconds per quarter note. Written only while the song is stopped. */
#define RERED_SONG_WORK_STEP_PERIOD 4u
#define RERED_SONG_WORK_TEMPO       8u

RERED_API int16_t  WEP(int16_t exitType);
RERED_API int16_t  SQPOPEN(const char *path, uint32_t *lengthOut);
RERED_API int16_t  SQPCLOSE(void);
RERED_API int16_t  SQPPLAYSTART(int16_t device, int16_t sendResets);
RERED_API int16_t  SQPPLAYSTOP(void);
RERED_API int16_t  SQPLOCATE(uint32_t timeMs, int16_t chase, int16_t device);
RERED_API uint32_t SQPGETPLAYINGTIME(void);
RERED_API uint32_t SQPGETPLAYSTATUS(uint8_t *channelLevels, uint8_t *overallLevels, uint8_t *channelVolumes);
RERED_API int16_t  SQPSETMIDIVOLUME(int16_t channel, int16_t volume, int16_t device);
RERED_API int16_t  SQPSENDMIDIDATA(const uint8_t *data, uint16_t length, int16_t device);
RERED_API void     SQPSETMASTERVOLUME(int16_t volume);
RERED_API int16_t  SQPGETMASTERVOLUME(void);
RERED_API void     SQPTRACKAVCTIVE(int16_t channel, int16_t enable);
RERED_API int16_t  SQPQUICKPLAY(int16_t on);
RERED_API int16_t  SQPGETTEMPO(void);
RERED_API void     SQPSETTEMPO(uint16_t bpm);
RERED_API uint16_t SQPGETSEQNAME(char *dest, uint16_t size);
RERED_API void    *GETSONGWORK(void);
RERED_API void     ROZIZEVUVADODO(uint16_t timerId, uint16_t message, uint32_t user, uint32_t param1, uint32_t param2);
RERED_API int16_t  SQPSEQDRIVE(uint32_t elapsedMs);
RERED_API void     MIDISENDVOLUMEISAUTO(int16_t channel, int16_t automatic);
RERED_API void     MIDISENDINITMIDISTS(void);
RERED_API void     MIDISENDSETMWSPEC(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth);

#ifdef __cplusplus
}
#endif

#endif
