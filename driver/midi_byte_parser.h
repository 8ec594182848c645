// Turns the byte stream the library sends into what the synthesizer takes: the MIDI cutter
// finds the messages (running status, real-time bytes anywhere in between), and a system
// exclusive message that came in pieces over several calls is put back together whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi/midi_stream.h"

class MidiMessageSink {
public:
    virtual ~MidiMessageSink() = default;
    // A channel message; data2 is 0 for the one-data-byte kinds.
    virtual void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // A complete system exclusive message without its F0 and F7.
    virtual void SystemExclusive(const uint8_t *body, size_t size) = 0;
    // A system real-time byte (F8 to FF).
    virtual void RealTime(uint8_t status) = 0;
};

class MidiByteParser {
public:
    // System exclusive messages longer than this are dropped whole.
    static constexpr size_t maxSysExBody = 4096;

    MidiByteParser();
    void Feed(const uint8_t *bytes, size_t count, MidiMessageSink &sink);
    // Forgets running status and any unfinished message.
    void Reset();

private:
    void Take(const uint8_t *message, size_t size, MidiMessageSink &sink);
    void Collect(const uint8_t *piece, size_t size, MidiMessageSink &sink);

    MidiStream stream_;
    bool inSysEx_ = false;
    bool sysExOverflow_ = false;
    std::vector<uint8_t> sysEx_; // reserved once, so feeding never allocates
};
