// A MIDI-port backend for tests: a given number of ports that record every call with its
// bytes, and answers set by the test (failing open, prepare results, unprepare results that
// run out, long messages never marked done). Installs itself for its lifetime.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/midi/midi_out.h"

struct MidiOutCall {
    std::string op; // "open", "close", "prepare", "unprepare", "short", "long"
    legacy::HMIDIOUT handle = 0;
    uint16_t deviceId = 0;           // open
    uint32_t packed = 0;             // short
    std::vector<uint8_t> bytes;      // long: the buffer as sent
};

class RecordingMidiOut {
public:
    explicit RecordingMidiOut(uint16_t ports = 2);
    ~RecordingMidiOut();
    RecordingMidiOut(const RecordingMidiOut &) = delete;
    RecordingMidiOut &operator=(const RecordingMidiOut &) = delete;

    void SetOpenResult(legacy::MMRESULT result);
    void SetPrepareResult(legacy::MMRESULT result);
    // Unprepare answers these in turn, then 0 for good.
    void SetUnprepareResults(std::deque<legacy::MMRESULT> results);
    void SetLongMarksDone(bool marks);

    std::vector<MidiOutCall> Calls() const;
    // The op names in order.
    std::vector<std::string> Ops() const;
    // Packed values of the short messages, in order.
    std::vector<uint32_t> ShortMessages() const;
    std::vector<std::vector<uint8_t>> LongMessages() const;
    size_t OpenHandles() const;
    void ClearLog();
};
