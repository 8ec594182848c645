// Turns the byte stream the library sends into whole MIDI messages: running status, system
// exclusive messages that span several calls, and real-time bytes anywhere in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
    void StatusByte(uint8_t status);
    void DataByte(uint8_t data, MidiMessageSink &sink);

    uint8_t runningStatus_ = 0; // 0: data bytes have no message to belong to
    uint8_t data_[2] = {0, 0};
    uint8_t dataCount_ = 0;
    bool inSysEx_ = false;
    bool sysExOverflow_ = false;
    std::vector<uint8_t> sysEx_; // reserved once, so feeding never allocates
};
