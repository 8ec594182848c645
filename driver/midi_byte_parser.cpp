#include "driver/midi_byte_parser.h"

namespace {

// Data bytes that complete a channel message of this status.
uint8_t DataBytesOf(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

} // namespace

MidiByteParser::MidiByteParser() { sysEx_.reserve(maxSysExBody); }

void MidiByteParser::Reset() {
    runningStatus_ = 0;
    dataCount_ = 0;
    inSysEx_ = false;
    sysExOverflow_ = false;
    sysEx_.clear();
}

void MidiByteParser::Feed(const uint8_t *bytes, size_t count, MidiMessageSink &sink) {
    if (bytes == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0xF8) {
            sink.RealTime(byte); // belongs to no message and interrupts none
        } else if (inSysEx_ && byte < 0x80) {
            if (sysEx_.size() < maxSysExBody) {
                sysEx_.push_back(byte);
            } else {
                sysExOverflow_ = true;
            }
        } else if (inSysEx_ && byte == 0xF7) {
            if (!sysExOverflow_) sink.SystemExclusive(sysEx_.data(), sysEx_.size());
            inSysEx_ = false;
        } else if (byte >= 0x80) {
            // Any other status byte ends an unfinished system exclusive message unheard.
            inSysEx_ = false;
            StatusByte(byte);
        } else {
            DataByte(byte, sink);
        }
    }
}

void MidiByteParser::StatusByte(uint8_t status) {
    dataCount_ = 0;
    if (status < 0xF0) {
        runningStatus_ = status;
        return;
    }
    // System exclusive and system common messages cancel running status; the common ones
    // mean nothing to a synthesizer, and their data bytes fall through as orphans.
    runningStatus_ = 0;
    if (status == 0xF0) {
        inSysEx_ = true;
        sysExOverflow_ = false;
        sysEx_.clear();
    }
}

void MidiByteParser::DataByte(uint8_t data, MidiMessageSink &sink) {
    if (runningStatus_ == 0) return;
    data_[dataCount_++] = data;
    if (dataCount_ < DataBytesOf(runningStatus_)) return;
    sink.ChannelMessage(runningStatus_, data_[0], dataCount_ == 2 ? data_[1] : 0);
    dataCount_ = 0;
}
