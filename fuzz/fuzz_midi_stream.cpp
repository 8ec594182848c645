// Host bytes reach a port through the stream that cuts them into whole messages: whatever comes
// in, every message that goes out must be well formed and read only what was fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/midi/midi_stream.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckMessage(const uint8_t *message, size_t size) {
    Check(size >= 1);
    const uint8_t first = message[0];
    if (first >= 0xF8) {
        Check(size == 1);
        return;
    }
    if (first == 0xF0 || first < 0x80) { // system exclusive, or the rest of one
        for (size_t i = 1; i < size; ++i) Check(message[i] < 0x80 || (i == size - 1 && message[i] == 0xF7));
        return;
    }
    if (first == 0xF7) { // the end of a system exclusive fed in an earlier piece
        Check(size == 1);
        return;
    }
    Check(first != 0xF4 && first != 0xF5);
    Check(size == 1 + static_cast<size_t>(DataBytesAfter(first)));
    for (size_t i = 1; i < size; ++i) Check(message[i] < 0x80);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first byte chooses how the rest is cut into feeds, as chunks of a long message are.
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 16;
    MidiStream stream;
    for (size_t offset = 1; offset < size; offset += piece) {
        const size_t count = size - offset < piece ? size - offset : piece;
        stream.Feed(data + offset, count, CheckMessage);
        if (data[offset] == 0x00) stream.DropPartial(); // a short message in between
    }
    return 0;
}
