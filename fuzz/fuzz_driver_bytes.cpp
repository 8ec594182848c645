// The synthesizer driver's byte parser: input bytes cut into calls of varying size; every
// message that comes out must be well formed.
#include <cstddef>
#include <cstdint>

#include "driver/midi_byte_parser.h"

namespace {

class CheckingSink : public MidiMessageSink {
    void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
        if (status < 0x80 || status > 0xEF || data1 > 0x7F || data2 > 0x7F) __builtin_trap();
        const uint8_t kind = status & 0xF0;
        if ((kind == 0xC0 || kind == 0xD0) && data2 != 0) __builtin_trap();
    }
    void SystemExclusive(const uint8_t *body, size_t size) override {
        if (size > MidiByteParser::maxSysExBody) __builtin_trap();
        for (size_t i = 0; i < size; ++i) {
            if (body[i] > 0x7F) __builtin_trap();
        }
    }
    void RealTime(uint8_t status) override {
        if (status < 0xF8) __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MidiByteParser parser;
    CheckingSink sink;
    // The first byte sets how many bytes each call takes, as the library's chunks vary.
    const size_t step = size > 0 ? (data[0] % 17) + 1 : 1;
    for (size_t at = size > 0 ? 1 : 0; at < size; at += step) {
        parser.Feed(data + at, size - at < step ? size - at : step, sink);
    }
    return 0;
}
