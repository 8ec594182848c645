/*
 * Finds the MIDI data and title by probing a few tags through FileBytes, so the same logic serves
 * files and memory. The layout starts out as a plain file, is adjusted for a RIFF or headered
 * shape, and is accepted once "MThd" is read at the resulting offset.
 */
#include "song/bytes/file_shape.h"

#include <cstring>

#include "song/bytes/byte_order.h"

namespace {

constexpr uint32_t HEADERED_PROBE_OFFSET = 128;
constexpr uint32_t HEADERED_MIN_FILE = 136;
constexpr uint32_t RIFF_FIRST_CHUNK = 12;

bool IsMidiHeaderTag(const uint8_t *p) { return std::memcmp(p, "MThd", 4) == 0; }

// The chunks of a RIFF "RMID" file from offset 12, until the RIFF size is used up or a chunk
// header cannot be read.
void WalkRiffChunks(FileBytes &file, uint32_t riffSize, FileLayout &layout) {
    // The RIFF size counts the "RMID" tag, which is already read.
    uint32_t remaining = riffSize - 4;
    uint32_t offset = RIFF_FIRST_CHUNK;
    while (remaining >= 8) {
        uint8_t header[8];
        if (!file.ReadAt(offset, header, sizeof header)) return;
        const uint32_t size = GetLittle32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            layout.dataOffset = offset + 8;
            layout.dataLength = size;
            layout.riffData = true;
        } else if (std::memcmp(header, "DISP", 4) == 0) {
            // The text follows the 8-byte chunk header and a 4-byte type: size 20 gives 16 title
            // bytes, size 200 gives 127.
            layout.titleOffset = offset + 12;
            layout.titleLength = size < 4 ? 0 : (size - 4 < MAX_TITLE_LENGTH ? size - 4 : MAX_TITLE_LENGTH);
        }
        // A size that wraps the next offset round would read the same bytes again: stop.
        const uint64_t next = uint64_t{offset} + size + 8;
        if (next > 0xFFFFFFFF) return;
        offset = static_cast<uint32_t>(next);
        remaining -= size + 8;
        // Chunks start at even offsets: one at 12 with size 5 ends at 25, so the next header is
        // read at 26.
        if (offset % 2 != 0) {
            if (offset == 0xFFFFFFFF) return;
            ++offset;
            --remaining;
        }
    }
}

} // namespace

bool BufferBytes::ReadAt(uint32_t offset, uint8_t *out, uint32_t count) {
    // Subtracting after the first test avoids the wrap that offset + count could have.
    if (offset > size_ || count > size_ - offset) return false;
    std::memcpy(out, data_ + offset, count);
    return true;
}

bool FindFileLayout(FileBytes &file, uint32_t fileLength, FileLayout &layout) {
    layout = FileLayout{};
    layout.dataLength = fileLength;
    uint8_t start[12];
    const bool read = file.ReadAt(0, start, sizeof start);
    if (read && std::memcmp(start, "RIFF", 4) == 0 && std::memcmp(start + 8, "RMID", 4) == 0) {
        layout.riff = true;
        WalkRiffChunks(file, GetLittle32(start + 4), layout);
    } else if (fileLength >= HEADERED_MIN_FILE && !(read && IsMidiHeaderTag(start))) {
        uint8_t tag[4];
        if (file.ReadAt(HEADERED_PROBE_OFFSET, tag, 4) && IsMidiHeaderTag(tag)) {
            layout.dataOffset = HEADERED_PROBE_OFFSET;
            layout.dataLength = fileLength - HEADERED_PROBE_OFFSET;
            layout.headered = true;
        }
    }
    // A RIFF file without a "data" chunk still has offset 0, where "RIFF" stands, and so fails
    // here.
    uint8_t tag[4];
    return file.ReadAt(layout.dataOffset, tag, 4) && IsMidiHeaderTag(tag);
}
