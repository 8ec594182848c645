// The front of the MIDI ports: the old names forward to the backend in place.
#include "platform/midi/midi_out.h"

#include <atomic>

namespace {

std::atomic<const MidiOutBackend *> current{&RealMidiOut()};

} // namespace

const MidiOutBackend *SetMidiOutBackend(const MidiOutBackend *backend) {
    return current.exchange(backend != nullptr ? backend : &RealMidiOut());
}

MMRESULT midiOutOpen(HMIDIOUT *handle, uint16_t deviceId, uint32_t callback, uint32_t instance, uint32_t flags) {
    return current.load()->open(handle, deviceId, callback, instance, flags);
}
MMRESULT midiOutClose(HMIDIOUT handle) { return current.load()->close(handle); }
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return current.load()->prepareHeader(handle, header, size);
}
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return current.load()->unprepareHeader(handle, header, size);
}
MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t packed) { return current.load()->shortMsg(handle, packed); }
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return current.load()->longMsg(handle, header, size);
}
std::vector<std::string> MidiOutPortNames() { return current.load()->portNames(); }
