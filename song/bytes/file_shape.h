// Where a music file's MIDI data and title lie, by its shape: a plain MIDI file, a RIFF "RMID"
// file (its last "data" and "DISP" chunks count), or a MIDI file behind a 128-byte header of its
// own. The loader asks through file reads, the host through the bytes it holds.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MAX_TITLE_LENGTH = 127;

struct FileLayout {
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint32_t titleOffset = 0;
    uint32_t titleLength = 0; // at most MAX_TITLE_LENGTH
    bool riff = false;        // a RIFF "RMID" file
    bool riffData = false;    // ... whose walk met a "data" chunk
    bool headered = false;    // behind a 128-byte header
};

// The bytes of one file, read at an offset.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    // False unless all count bytes at offset were read.
    virtual bool ReadAt(uint32_t offset, uint8_t *out, uint32_t count) = 0;
};

// A file held in memory.
class BufferBytes final : public FileBytes {
public:
    BufferBytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool ReadAt(uint32_t offset, uint8_t *out, uint32_t count) override;

private:
    const uint8_t *data_;
    size_t size_;
};

// The layout of a file of fileLength bytes; false when no "MThd" stands where its shape puts
// the MIDI data. The data may be said to run past the file: callers check dataLength.
bool FindFileLayout(FileBytes &file, uint32_t fileLength, FileLayout &layout);
