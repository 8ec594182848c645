#include "sequencer/event_interpreter.h"

#include "output/channel_senders.h"
#include "output/device_messages.h"
#include "state/sequencer_state.h"
#include "sequencer/track_extents.h"
#include "song/bytes/midi_readers.h"

namespace {

// Some editors write velocities, notes and controller values of 128..255. The senders refuse
// such a byte (it would arrive as a status), so the song's intent is kept as the nearest value
// the wire can carry: played at full velocity, not dropped.
uint8_t DataByte(uint8_t value) { return value > 0x7F ? 0x7F : value; }

void SendChannelMessage(const TrackEvent &event, uint16_t mode) {
    const uint16_t channel = event.status & 0x0F;
    const uint8_t first = DataByte(event.data1);
    const uint8_t second = DataByte(event.data2);
    switch (event.status & 0xF0) {
    case 0x80: SendNoteOff(channel, first, second, mode); break;
    case 0x90:
        if (second == 0) {
            SendNoteOff(channel, first, 0, mode);
        } else {
            SendNoteOn(channel, first, second, mode);
        }
        break;
    case 0xA0: SendPolyPressure(channel, first, second, mode); break;
    case 0xB0: SendControlFiltered(channel, first, second, mode); break;
    case 0xC0: SendProgramChange(channel, first, mode); break;
    case 0xD0: SendChannelPressure(channel, first, mode); break;
    case 0xE0: SendPitchBend(channel, first, second, mode); break;
    default: break; // a running status the host wrote into the record: nothing to send
    }
}

} // namespace

uint32_t RunTrackEvents(uint8_t *bytes, uint16_t index, uint16_t sendMode) {
    SequencerStateRef state(bytes);
    TrackCursorRef cursor = state.Cursor(index);
    TrackExtent extent{};
    if (!FindTrackExtent(bytes, index, extent)) return 0;
    const uint32_t eventPtr = cursor.EventPtr();
    if (eventPtr < extent.start) return 0;
    BoundedReader reader(bytes, eventPtr, extent.end);
    uint8_t runningStatus = cursor.RunningStatus();

    for (;;) {
        TrackEvent event{};
        const EventRead read = ReadTrackEvent(reader, runningStatus, event);
        cursor.SetRunningStatus(runningStatus);
        if (read != EventRead::Event) return 0;

        if (event.status < 0xF0) {
            SendChannelMessage(event, sendMode);
        } else if (event.status == 0xF0) {
            SendSysEx(bytes + event.dataOffset, event.dataLength, sendMode);
        } else if (event.status == 0xF7) {
            SendRawBytes(bytes + event.dataOffset, event.dataLength, sendMode);
        } else if (IsMetaEvent(event)) {
            if (event.data1 == META_TRACK_NAME && cursor.NamePtr() == 0) cursor.SetNamePtr(event.lengthOffset);
            if (event.data1 == META_END_OF_TRACK) return 0;
            if (event.data1 == META_SET_TEMPO) state.SetTempo(ReadTempo(bytes, event));
        }

        const uint32_t delta = ReadVariableLength(reader);
        if (reader.Failed()) return 0; // the chunk ends here: as End of Track
        if (delta != 0) {
            cursor.SetEventPtr(reader.Position());
            return delta;
        }
    }
}
