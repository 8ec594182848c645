// Cuts the byte stream an old MIDI port received into whole messages, as the port's driver
// did before it put them on the wire: running status is completed, system exclusive is passed
// on in pieces as it arrives, real-time bytes go out at once, stray data bytes are dropped.
// ALSA and JACK carry whole messages only, so every send of a port goes through one of these;
// the synthesizer driver cuts the bytes it takes with one too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/midi/midi_bytes.h"

class MidiStream {
public:
    // Feeds bytes; emit(const uint8_t *bytes, size_t count) receives every complete message and
    // every piece of system exclusive (a piece ends at F7, at an interrupting status byte, or
    // at the end of the bytes fed).
    template <typename Emit> void Feed(const uint8_t *bytes, size_t count, Emit &&emit);

    // A short message is whole by itself: whatever was half-received before is dropped.
    void DropPartial() {
        have_ = 0;
        inSysEx_ = false;
    }
    uint8_t RunningStatus() const { return runningStatus_; }

private:
    uint8_t runningStatus_ = 0;
    uint8_t message_[3] = {};
    size_t have_ = 0; // bytes of message_ received, status included; 0 = none pending
    size_t need_ = 0; // bytes message_ needs in all
    bool inSysEx_ = false;
};

template <typename Emit> void MidiStream::Feed(const uint8_t *bytes, size_t count, Emit &&emit) {
    size_t sysExStart = 0; // first byte of the pending system-exclusive piece, while inSysEx_
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (IsRealTime(byte)) { // may interrupt anything, changes nothing
            if (inSysEx_ && i > sysExStart) emit(bytes + sysExStart, i - sysExStart);
            emit(bytes + i, 1);
            sysExStart = i + 1;
            continue;
        }
        if (inSysEx_) {
            if (!IsStatus(byte)) continue;
            if (byte == END_OF_EXCLUSIVE) {
                emit(bytes + sysExStart, i + 1 - sysExStart);
                inSysEx_ = false;
                continue;
            }
            if (i > sysExStart) emit(bytes + sysExStart, i - sysExStart);
            inSysEx_ = false; // any other status byte ends it, then counts as itself
        }
        if (IsStatus(byte)) {
            have_ = 0;
            if (byte == SYSTEM_EXCLUSIVE) {
                runningStatus_ = 0;
                inSysEx_ = true;
                sysExStart = i;
                continue;
            }
            if (byte >= SYSTEM_EXCLUSIVE) runningStatus_ = 0; // system common cancels running status
            else runningStatus_ = byte;
            if (byte == END_OF_EXCLUSIVE || byte == 0xF4 || byte == 0xF5) continue; // nothing to send alone
            message_[0] = byte;
            have_ = 1;
            need_ = 1 + static_cast<size_t>(DataBytesAfter(byte));
        } else if (have_ == 0) {
            if (runningStatus_ == 0) continue; // a data byte without a status
            message_[0] = runningStatus_;
            message_[1] = byte;
            have_ = 2;
            need_ = 1 + static_cast<size_t>(DataBytesAfter(runningStatus_));
        } else {
            message_[have_++] = byte;
        }
        if (have_ == need_) {
            emit(message_, have_);
            have_ = 0;
        }
    }
    if (inSysEx_ && count > sysExStart) emit(bytes + sysExStart, count - sysExStart);
}
