// The front of the MIDI ports: the old names forward to the backend in place.
#include "platform/midi/midi_out.h"

#include "platform/kernel/backend_slot.h"

namespace {

// Each call below looks up the current backend anew, so a swap takes effect from the next call,
// even for handles already open.
BackendSlot<MidiOutBackend, RealMidiOut> slot;

} // namespace

// Swap while no port is open: a handle opened through one backend would otherwise be closed
// through the other.
const MidiOutBackend *SetMidiOutBackend(const MidiOutBackend *backend) { return slot.Install(backend); }

std::vector<std::string> MidiOutPortNames() { return slot.Current().portNames(); }

namespace legacy {

MMRESULT midiOutOpen(HMIDIOUT *handle, uint16_t deviceId, uint32_t callback, uint32_t instance, uint32_t flags) {
    return slot.Current().open(handle, deviceId, callback, instance, flags);
}
MMRESULT midiOutClose(HMIDIOUT handle) { return slot.Current().close(handle); }
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return slot.Current().prepareHeader(handle, header, size);
}
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return slot.Current().unprepareHeader(handle, header, size);
}
MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t packed) { return slot.Current().shortMsg(handle, packed); }
// The header is passed on by its own address, not as a copy, because lpData counts from there.
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return slot.Current().longMsg(handle, header, size);
}

} // namespace legacy
