/* The synthesizer driver's ten entry points, as the library calls them and as
 * ZOVAVODU.DRV exports them. Shared by the library and the driver. */
#ifndef RERED_OUTPUT_DRIVER_ENTRY_POINTS_H
#define RERED_OUTPUT_DRIVER_ENTRY_POINTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RERED_DRIVER_FILE_NAME "ZOVAVODU.DRV"

typedef int16_t (*OpenSynthFn)(void);                                   /* OPENVUDOZARUV */
typedef void (*CloseSynthFn)(void);                                     /* CLOSEVUDOZARUV */
typedef int16_t (*SendMidiBytesFn)(const uint8_t *bytes, uint16_t count); /* ZLQUEORSENDMIDIBYTE, ZLWMAGF */
typedef int16_t (*OpenHostedSynthFn)(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth); /* ZLMWCAOLI */
typedef void (*CloseHostedSynthFn)(void);                               /* ZLMWRED */
typedef void (*GetTrackLevelFn)(uint8_t *channelLevels16, uint8_t *leftRight32); /* ZLGETTRACKLEVEL */
typedef void (*SetMasterVolumeFn)(uint16_t volume);                     /* ZLSETMASTERVOLUME */
typedef uint16_t (*GetMasterVolumeFn)(void);                            /* ZLGETMASTERVOLUME */
typedef uint16_t (*GetDriveMarginFn)(void);                             /* ZLGETDRIVEMARGINE */

#ifdef __cplusplus
}
#endif

#endif
