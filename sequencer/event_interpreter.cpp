#include "sequencer/event_interpreter.h"

#include "output/channel_senders.h"
#include "output/device_messages.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/track_extents.h"
#include "song/midi_readers.h"

namespace {

void SendChannelMessage(const TrackEvent &event, uint16_t mode) {
    const uint16_t channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x80: SendNoteOff(channel, event.data1, event.data2, mode); break;
    case 0x90:
        if (event.data2 == 0) {
            SendNoteOff(channel, event.data1, 0, mode);
        } else {
            SendNoteOn(channel, event.data1, event.data2, mode);
        }
        break;
    case 0xA0: SendPolyPressure(channel, event.data1, event.data2, mode); break;
    case 0xB0: SendControlFiltered(channel, event.data1, event.data2, mode); break;
    case 0xC0: SendProgramChange(channel, event.data1, mode); break;
    case 0xD0: SendChannelPressure(channel, event.data1, mode); break;
    case 0xE0: SendPitchBend(channel, event.data1, event.data2, mode); break;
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
