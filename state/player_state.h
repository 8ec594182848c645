// PlayerState: every module-level variable of the library, shared by the exports and the
// timer callback, and the one lock that keeps those two contexts apart.
#pragma once

#include <cstdint>
#include <mutex>

#include <rered/rered_driver.h>
#include "state/sequencer_state.h"
#include "platform/kernel/types.h"

// The platform's long-message header; the state only points at one.
namespace legacy {
struct MIDIHDR;
} // namespace legacy

// The eight output entry points, bound by device id when the output opens.
struct OutputTable {
    legacy::MMRESULT (*open)(legacy::HMIDIOUT *handle, uint16_t deviceId, uint32_t callback, uint32_t instance, uint32_t flags);
    legacy::MMRESULT (*close)(legacy::HMIDIOUT handle);
    legacy::MMRESULT (*prepareHeader)(legacy::HMIDIOUT handle, legacy::MIDIHDR *header, uint16_t size);
    legacy::MMRESULT (*unprepareHeader)(legacy::HMIDIOUT handle, legacy::MIDIHDR *header, uint16_t size);
    legacy::MMRESULT (*send1)(legacy::HMIDIOUT handle, uint32_t packed);
    legacy::MMRESULT (*send2)(legacy::HMIDIOUT handle, uint32_t packed);
    legacy::MMRESULT (*send3)(legacy::HMIDIOUT handle, uint32_t packed);
    legacy::MMRESULT (*sendLong)(legacy::HMIDIOUT handle, legacy::MIDIHDR *header, uint16_t size);
};

// The controllers whose mirrored values the library itself reads.
constexpr uint8_t CONTROLLER_VOLUME = 7;
constexpr uint8_t CONTROLLER_PAN = 10;
constexpr uint8_t CONTROLLER_EXPRESSION = 11;

struct ChannelMirror {
    uint8_t controllers[16][128];
    uint8_t loudestVelocity[16];
    uint8_t loudestNote[16];
};

struct MwSpec {
    uint16_t first;
    uint8_t second, third, fourth;
};

// Where one track's chunk begins and ends, as byte offsets from the SongBlock's start.
struct TrackExtent {
    uint32_t start;
    uint32_t end;
};

// The extents of the tracks of one record, kept beside it because its 3604 bytes have no room
// for them; they count only for the record they name.
struct TrackExtentTable {
    const uint8_t *record;
    uint16_t count;
    TrackExtent extents[MAX_TRACKS];
};

constexpr int LEVEL_RING_ENTRIES = 100;
constexpr int LEVEL_ENTRY_BYTES = 48; // 16 channel levels, then 16 left/right pairs

struct PlayerState {
    // Song loading
    legacy::HGLOBAL songHandle;
    uint8_t *songBlock;
    uint8_t *titlePtr;
    uint8_t songPageLocked;
    uint32_t songBlockSize;   // bytes of the SongBlock: record, image, title
    uint32_t songImageLength; // bytes of the file's MIDI data in it
    TrackExtentTable trackExtents;

    // Playback clock and transport
    uint16_t timerId;
    int16_t playDevice;
    uint32_t songPosition;
    uint32_t lastTickTime;
    uint8_t songFinished;
    uint8_t quickPlay;
    uint8_t sendBusy;
    uint8_t timerNesting;
    uint32_t lastClock;
    uint8_t clockStarted;

    // Output binding and long-message buffer
    int16_t outputDevice;
    legacy::HMIDIOUT outputHandle;
    OutputTable outputTable;
    legacy::HGLOBAL longBlockHandle;
    legacy::MIDIHDR *longHeader;
    legacy::HMODULE16 outputDriver;
    CloseSynthFn driverClose;
    SendMidiBytesFn driverSend;
    MwSpec mwSpec;

    // Channel messages and sounding notes
    ChannelMirror channelMirror;
    uint8_t soundingNotes[256];
    uint8_t lastStatusSent;
    uint16_t autoVolumeMask;
    uint16_t channelEnableMask;

    // System-exclusive and device-wide messages
    uint16_t masterVolume;
    uint8_t masterVolumeMessage[8];

    // Play status and level meters
    legacy::HMODULE16 levelDriver;
    GetTrackLevelFn getTrackLevel;
    SetMasterVolumeFn setMasterVolume;
    GetMasterVolumeFn getMasterVolume;
    GetDriveMarginFn getDriveMargin;
    uint8_t levelRing[LEVEL_RING_ENTRIES][LEVEL_ENTRY_BYTES];
    uint16_t levelIndex;

    // MCI fallback
    uint8_t mciMode;
    char mciReply[128];
};

extern PlayerState player;

// Sets every field to its load-time default. Runs when the library is loaded; tests call it
// again to start from a freshly loaded library.
void InitPlayerState();

// The one lock: every export holds it for its whole run; the timer callback only tries it.
std::mutex &PlayerLock();

constexpr uint8_t GmSystemOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr uint8_t GsReset[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
