/*
 * Loads one file into a single locked global block: room for the sequencer record, then the MIDI
 * image, then the title behind its length byte. LoadSongFile opens the file, LoadOpenFile finds
 * the layout, allocates, reads and checks, and FreeSongBlock undoes it. What is acquired is
 * recorded in the shared player state along the way, so one release routine serves a finished load
 * and a half-made one.
 */
#include "song/song_loader.h"

#include <cstring>

#include "song/bytes/file_shape.h"
#include "state/player_state.h"
#include "platform/kernel/files.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/conventional_memory.h"

using namespace legacy;

namespace {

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

// The open file's bytes for the shape's walk: every read seeks to its offset first.
class OpenFileBytes final : public FileBytes {
public:
    explicit OpenFileBytes(HFILE file) : file_(file) {}
    bool ReadAt(uint32_t offset, uint8_t *out, uint32_t count) override {
        // A read that yields fewer bytes than asked counts as a failure.
        return _llseek(file_, offset, FILE_BEGIN) == offset && _hread(file_, out, count) == count;
    }

private:
    HFILE file_;
};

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
    OpenFileBytes bytes(file);
    FileLayout layout;
    if (!FindFileLayout(bytes, fileLength, layout)) return LoadResult::NotMidi;

    // Added in 64 bits because the lengths are taken from the file and could wrap 32. The last 1
    // is the title's length byte: a 1000-byte image with a 20-byte title needs 3604 + 1000 + 20 +
    // 1 = 4625 bytes, with the length byte at offset 4604.
    const uint64_t blockSize = uint64_t{SONG_IMAGE_OFFSET} + layout.dataLength + layout.titleLength + 1;
    if (blockSize > 0xFFFFFFFF) return LoadResult::NoMemory;
    // Data said to run past the file can only end in a short read: refuse before allocating.
    if (layout.dataLength > fileLength - layout.dataOffset) return LoadResult::NotMidi;

    const uint16_t reservation = ReserveConventionalMemoryIfSet();
    const bool allocated = AllocateSongBlock(static_cast<uint32_t>(blockSize));
    // Given back before the result is looked at, so a failed allocation does not keep it.
    ReleaseConventionalMemory(reservation);
    if (!allocated) {
        // A handle left behind would make the next LoadSongFile answer AlreadyLoaded.
        FreeSongBlock();
        return LoadResult::NoMemory;
    }
    // Must be set before LoadedSongImage is called below, which hands this length to the walkers.
    player.songImageLength = layout.dataLength;

    uint32_t got = FILE_READ_ERROR;
    if (_llseek(file, layout.dataOffset, FILE_BEGIN) == layout.dataOffset)
        got = _hread(file, player.songBlock + SONG_IMAGE_OFFSET, layout.dataLength);
    // The title goes in before the checks because a last chunk may overstate its length into these
    // bytes, and the walkers would otherwise read whatever the allocation left there.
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

// Undoes AllocateSongBlock in reverse: page lock, lock, then the memory. Each step tests its own
// record, so a partial allocation is released correctly and a second call releases nothing twice.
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

// The pointer decides, not the size, which is already recorded while the lock can still fail.
uint32_t SongBlockSize() { return player.songBlock != nullptr ? player.songBlockSize : 0; }

SongImage LoadedSongImage() {
    if (player.songBlock == nullptr) return SongImage{nullptr, SONG_IMAGE_OFFSET, 0, 0};
    return SongImage{player.songBlock, SONG_IMAGE_OFFSET, player.songImageLength, player.songBlockSize};
}
