/*
 * Sorts the pieces cut from the byte stream: real-time bytes and channel messages go straight to
 * the sink, while system exclusive pieces gather in a buffer until F7 arrives. That state lasts
 * between Feed calls until Reset.
 */
#include "driver/midi_byte_parser.h"

#include <algorithm>

MidiByteParser::MidiByteParser() { sysEx_.reserve(maxSysExBody); }

void MidiByteParser::Reset() {
    stream_ = MidiStream();
    inSysEx_ = false;
    sysExOverflow_ = false;
    sysEx_.clear();
}

void MidiByteParser::Feed(const uint8_t *bytes, size_t count, MidiMessageSink &sink) {
    if (bytes == nullptr) return;
    stream_.Feed(bytes, count, [&](const uint8_t *message, size_t size) { Take(message, size, sink); });
}

void MidiByteParser::Take(const uint8_t *message, size_t size, MidiMessageSink &sink) {
    const uint8_t first = message[0];
    // Tested first and without touching the exclusive state, so a clock byte in the middle of an
    // exclusive does not end it.
    if (IsRealTime(first)) {
        sink.RealTime(first);
    } else if (first == SYSTEM_EXCLUSIVE) {
        inSysEx_ = true;
        sysExOverflow_ = false;
        sysEx_.clear();
        Collect(message + 1, size - 1, sink);
    } else if (!IsStatus(first) || first == END_OF_EXCLUSIVE) {
        if (inSysEx_) Collect(message, size, sink); // the next piece of one
    } else {
        // Any other message ends an unfinished system exclusive unheard; system common
        // messages mean nothing to a synthesizer.
        inSysEx_ = false;
        if (first < SYSTEM_EXCLUSIVE) sink.ChannelMessage(first, message[1], size == 3 ? message[2] : 0);
    }
}

void MidiByteParser::Collect(const uint8_t *piece, size_t size, MidiMessageSink &sink) {
    const bool ends = size > 0 && piece[size - 1] == END_OF_EXCLUSIVE;
    const size_t body = ends ? size - 1 : size;
    // Never wraps, because the insert below is capped to it. With 4000 bytes held, a piece of 200
    // stores 96 and sets the overflow flag, and F7 then drops the message.
    const size_t room = maxSysExBody - sysEx_.size();
    sysEx_.insert(sysEx_.end(), piece, piece + std::min(body, room));
    if (body > room) sysExOverflow_ = true;
    if (!ends) return;
    if (!sysExOverflow_) sink.SystemExclusive(sysEx_.data(), sysEx_.size());
    inSysEx_ = false;
}
