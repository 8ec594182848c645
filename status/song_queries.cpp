/*
 * Answers questions about the loaded song from its block: position, tempo, title, and the block
 * itself. The block-level helpers take a raw record and know nothing of the player, while the
 * player-level functions first check songHandle and then pass player.songBlock to them. A new
 * tempo is written into the record itself, so a host holding the block sees it.
 */
#include "status/song_queries.h"

#include <algorithm>
#include <cstring>

#include "state/player_state.h"
#include "state/sequencer_state.h"
#include "song/bytes/midi_readers.h"
#include "song/song_loader.h"

namespace {
constexpr uint32_t MICROSECONDS_PER_MINUTE = 60000000;
}

uint32_t GetPlayingTime() { return player.songPosition; }

uint16_t TempoToBpm(const uint8_t *state) {
    // The host can write the record through GETSONGWORK; a tempo of 0 counts as 1, as a Set
    // Tempo of 0 does.
    const uint32_t tempo = std::max<uint32_t>(GetLittle32(state + STATE_TEMPO), 1);
    // A tempo of 500000 gives 120. The cast wraps for tiny tempos: 1 gives 60000000, whose low 16
    // bits are 34560.
    return static_cast<uint16_t>(MICROSECONDS_PER_MINUTE / tempo);
}

void BpmToTempo(uint8_t *state, uint16_t bpm) {
    if (bpm == 0) return;
    PutLittle32(state + STATE_TEMPO, MICROSECONDS_PER_MINUTE / bpm);
}

int16_t GetTempoBpm() {
    if (player.songHandle == 0) return -1;
    return static_cast<int16_t>(TempoToBpm(player.songBlock));
}

void SetTempoBpm(uint16_t bpm) {
    if (player.songHandle == 0) return;
    BpmToTempo(player.songBlock, bpm);
}

const uint8_t *ReadTrackName(const uint8_t *block, uint32_t blockSize, uint16_t track, uint32_t &length) {
    // The block must hold the whole record before a cursor field is read from it.
    if (track >= MAX_TRACKS || blockSize < SEQUENCER_STATE_SIZE) return nullptr;
    const uint32_t namePtr = GetLittle32(block + CursorOffset(track) + CURSOR_NAME_PTR);
    if (namePtr == 0) return nullptr;
    BoundedReader reader(block, namePtr, blockSize);
    const uint32_t declared = ReadVariableLength(reader);
    if (reader.Failed()) return nullptr;
    length = std::min(declared, blockSize - reader.Position());
    return block + reader.Position();
}

uint16_t GetSeqName(char *dest, uint16_t size) {
    if (dest == nullptr || size == 0) return 0;
    // Set before the song is looked up, so the later early returns leave an empty string.
    dest[0] = '\0';
    if (player.songHandle == 0) return 0;
    uint32_t length = 0;
    const uint8_t *text = ReadTrackName(player.songBlock, SongBlockSize(), 0, length);
    if (text == nullptr) return 0;
    // One byte is kept for the terminator: size 1 copies nothing.
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(size - 1u, length));
    std::memcpy(dest, text, n);
    dest[n] = '\0';
    return n;
}

void *GetSongWork() { return player.songBlock; }
