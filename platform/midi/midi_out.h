// MIDI output ports, the old multimedia way: open by device id, short packed messages,
// long messages through a prepared header. Real backend: RtMidi for the ALSA sequencer, a client
// of our own on JACK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/types.h"

namespace legacy {

// The 28-byte long-message header. A far pointer does not fit 32 bits on this platform, so
// lpData holds the byte offset of the data from the header's own address (28 when the data
// sits right behind the header, as in the library's long-message block).
struct MIDIHDR {
    uint32_t lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uint32_t dwUser;
    uint32_t dwFlags;
    uint32_t lpNext;
    uint32_t reserved;
};
static_assert(sizeof(MIDIHDR) == 28);

constexpr uint32_t MHDR_DONE = 0x1;
constexpr uint32_t MHDR_PREPARED = 0x2;
constexpr uint32_t MHDR_INQUEUE = 0x4;
constexpr uint16_t MIDI_MAPPER = 0xFFFF;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;

MMRESULT midiOutOpen(HMIDIOUT *handle, uint16_t deviceId, uint32_t callback, uint32_t instance, uint32_t flags);
MMRESULT midiOutClose(HMIDIOUT handle);
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size);
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size);
MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t packed);
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size);

} // namespace legacy

// Names of the machine's MIDI output ports, in device-id order (for the host program).
std::vector<std::string> MidiOutPortNames();

// The bytes a long message carries: dwBufferLength bytes at lpData from the header.
inline const uint8_t *MidiHeaderData(const legacy::MIDIHDR *header) {
    return reinterpret_cast<const uint8_t *>(header) + header->lpData;
}

struct MidiOutBackend {
    legacy::MMRESULT (*open)(legacy::HMIDIOUT *handle, uint16_t deviceId, uint32_t callback, uint32_t instance, uint32_t flags);
    legacy::MMRESULT (*close)(legacy::HMIDIOUT handle);
    legacy::MMRESULT (*prepareHeader)(legacy::HMIDIOUT handle, legacy::MIDIHDR *header, uint16_t size);
    legacy::MMRESULT (*unprepareHeader)(legacy::HMIDIOUT handle, legacy::MIDIHDR *header, uint16_t size);
    legacy::MMRESULT (*shortMsg)(legacy::HMIDIOUT handle, uint32_t packed);
    legacy::MMRESULT (*longMsg)(legacy::HMIDIOUT handle, legacy::MIDIHDR *header, uint16_t size);
    std::vector<std::string> (*portNames)();
};

const MidiOutBackend &RealMidiOut();
// Installs a backend (null: the real one) and returns the one it replaces.
const MidiOutBackend *SetMidiOutBackend(const MidiOutBackend *backend);
// Ports the real backend holds open now.
size_t MidiPortsOpen();
// Messages (or pieces of system exclusive) the real backend dropped since the process began,
// because their JACK server went away or had no room for them within a short bound.
uint64_t MidiMessagesDropped();
