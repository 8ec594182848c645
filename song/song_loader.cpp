#include "song/song_loader.h"

#include <cstring>

#include "state/player_state.h"
#include "platform/kernel/files.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/conventional_memory.h"

namespace {

constexpr uint32_t HEADERED_PROBE_OFFSET = 128;
constexpr uint32_t HEADERED_MIN_FILE = 136;
constexpr uint32_t RIFF_FIRST_CHUNK = 12;

uint32_t LittleEndian32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool IsMidiHeaderTag(const uint8_t *p) { return std::memcmp(p, "MThd", 4) == 0; }

// False on failure; whatever was acquired stays recorded for FreeSongBlock.
bool AllocateSongBlock(uint32_t size) {
    player.titlePtr = nullptr;
    player.songHandle = GlobalAlloc(SONG_BLOCK_FLAGS, size);
    if (player.songHandle == 0) return false;
    player.songBlockSize = size;
    player.songBlock = static_cast<uint8_t *>(GlobalLock(player.songHandle));
    if (player.songBlock == nullptr) return false;
    player.songPageLocked = static_cast<uint8_t>(GlobalPageLock(player.songHandle));
    return player.songPageLocked != 0;
}

bool ReadExactly(HFILE file, void *buffer, uint32_t count) { return _hread(file, buffer, count) == count; }

bool ReadAt(HFILE file, uint32_t offset, void *buffer, uint32_t count) {
    return _llseek(file, offset, FILE_BEGIN) == offset && ReadExactly(file, buffer, count);
}

// Where the file's MIDI data and title lie.
struct FileLayout {
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint32_t titleOffset = 0;
    uint32_t titleLength = 0;
    bool headered = false;
};

// The chunks of a RIFF "RMID" file from offset 12; the last "data" and "DISP" chunks count.
void WalkRiffChunks(HFILE file, uint32_t riffSize, FileLayout &layout) {
    uint32_t remaining = riffSize - 4;
    uint32_t offset = RIFF_FIRST_CHUNK;
    while (remaining >= 8) {
        uint8_t header[8];
        if (!ReadExactly(file, header, sizeof header)) return;
        const uint32_t size = LittleEndian32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            layout.dataOffset = offset + 8;
            layout.dataLength = size;
        } else if (std::memcmp(header, "DISP", 4) == 0) {
            layout.titleOffset = offset + 12;
            layout.titleLength = size < 4 ? 0 : (size - 4 < MAX_TITLE_LENGTH ? size - 4 : MAX_TITLE_LENGTH);
        }
        // A size that wraps the next offset round would read the same bytes again: stop.
        const uint64_t next = uint64_t{offset} + size + 8;
        if (next > 0xFFFFFFFF) return;
        offset = static_cast<uint32_t>(next);
        remaining -= size + 8;
        if (offset % 2 != 0) {
            if (offset == 0xFFFFFFFF) return;
            ++offset;
            --remaining;
        }
        if (_llseek(file, offset, FILE_BEGIN) != offset) return;
    }
}

// Recognises the shape; false when no MIDI header stands at the data offset.
bool FindLayout(HFILE file, uint32_t fileLength, FileLayout &layout) {
    layout.dataLength = fileLength;
    uint8_t start[12];
    const bool riff = ReadExactly(file, start, 8) && std::memcmp(start, "RIFF", 4) == 0;
    if (riff && ReadExactly(file, start + 8, 4) && std::memcmp(start + 8, "RMID", 4) == 0) {
        WalkRiffChunks(file, LittleEndian32(start + 4), layout);
    } else if (fileLength >= HEADERED_MIN_FILE) {
        uint8_t tag[4];
        if (!(ReadAt(file, 0, tag, 4) && IsMidiHeaderTag(tag)) && ReadAt(file, HEADERED_PROBE_OFFSET, tag, 4) &&
            IsMidiHeaderTag(tag)) {
            layout.dataOffset = HEADERED_PROBE_OFFSET;
            layout.dataLength = fileLength - HEADERED_PROBE_OFFSET;
            layout.headered = true;
        }
    }
    uint8_t tag[4];
    return ReadAt(file, layout.dataOffset, tag, 4) && IsMidiHeaderTag(tag);
}

// Reads the title behind the image. A file that ends inside the title keeps the bytes that
// came: the length byte says how many, the rest of the block stays zero.
void ReadTitle(HFILE file, const FileLayout &layout) {
    if (layout.titleLength == 0) {
        player.titlePtr = nullptr;
        return;
    }
    uint8_t *title = player.songBlock + SONG_IMAGE_OFFSET + layout.dataLength;
    uint32_t got = 0;
    if (_llseek(file, layout.titleOffset, FILE_BEGIN) == layout.titleOffset) {
        got = _hread(file, title + 1, layout.titleLength);
        if (got > layout.titleLength) got = 0; // a read error
    }
    std::memset(title + 1 + got, 0, layout.titleLength - got);
    title[0] = static_cast<uint8_t>(got);
    player.titlePtr = got != 0 ? title : nullptr;
}

// Everything after the file is open; the caller closes it.
LoadResult LoadOpenFile(HFILE file, uint32_t *lengthOut) {
    const uint32_t fileLength = _llseek(file, 0, FILE_END);
    if (fileLength == 0 || fileLength == FILE_POSITION_ERROR) return LoadResult::NotMidi;
    if (_llseek(file, 0, FILE_BEGIN) != 0) return LoadResult::NotMidi;
    FileLayout layout;
    if (!FindLayout(file, fileLength, layout)) return LoadResult::NotMidi;

    const uint64_t blockSize = uint64_t{SONG_IMAGE_OFFSET} + layout.dataLength + layout.titleLength + 1;
    if (blockSize > 0xFFFFFFFF) return LoadResult::NoMemory;
    // Data said to run past the file can only end in a short read: refuse before allocating.
    if (layout.dataLength > fileLength - layout.dataOffset) return LoadResult::NotMidi;

    const uint16_t reservation = ReserveConventionalMemoryIfSet();
    const bool allocated = AllocateSongBlock(static_cast<uint32_t>(blockSize));
    ReleaseConventionalMemory(reservation);
    if (!allocated) {
        FreeSongBlock();
        return LoadResult::NoMemory;
    }
    player.songImageLength = layout.dataLength;

    uint32_t got = FILE_READ_ERROR;
    if (_llseek(file, layout.dataOffset, FILE_BEGIN) == layout.dataOffset)
        got = _hread(file, player.songBlock + SONG_IMAGE_OFFSET, layout.dataLength);
    ReadTitle(file, layout);
    if (got != layout.dataLength || !CheckMidiStructure(LoadedSongImage())) {
        FreeSongBlock();
        return LoadResult::NotMidi;
    }
    const uint32_t length = ComputeSongLength(LoadedSongImage());
    if (length == SONG_LENGTH_MALFORMED) {
        FreeSongBlock();
        return LoadResult::NotMidi;
    }
    if (lengthOut != nullptr) *lengthOut = length;
    player.songFinished = 0;
    player.songPosition = 0;
    return layout.headered ? LoadResult::LoadedBehindHeader : LoadResult::Loaded;
}

} // namespace

LoadResult LoadSongFile(const char *path, uint32_t *lengthOut) {
    if (player.songHandle != 0) return LoadResult::AlreadyLoaded;
    const HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) return LoadResult::CannotOpen;
    const LoadResult result = LoadOpenFile(file, lengthOut);
    _lclose(file);
    return result;
}

void FreeSongBlock() {
    player.titlePtr = nullptr;
    if (player.songPageLocked != 0) {
        GlobalPageUnlock(player.songHandle);
        player.songPageLocked = 0;
    }
    if (player.songBlock != nullptr) {
        GlobalUnlock(player.songHandle);
        player.songBlock = nullptr;
    }
    if (player.songHandle != 0) {
        GlobalFree(player.songHandle);
        player.songHandle = 0;
    }
    player.songBlockSize = 0;
    player.songImageLength = 0;
}

uint32_t SongBlockSize() { return player.songBlock != nullptr ? player.songBlockSize : 0; }

SongImage LoadedSongImage() {
    if (player.songBlock == nullptr) return SongImage{nullptr, SONG_IMAGE_OFFSET, 0, 0};
    return SongImage{player.songBlock, SONG_IMAGE_OFFSET, player.songImageLength, player.songBlockSize};
}
