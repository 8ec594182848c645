// The 23 exports: take the lock, then the fallback branch while the song was opened through
// MCI, else the native work of the owning subsystem, which tests its own preconditions. The
// timer callback's export is the one exception: the sequencer's callback only tries the lock.
#include <rered/rered.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "state/player_state.h"
#include "mci/mci_player.h"
#include "output/channel_senders.h"
#include "output/device_messages.h"
#include "output/output_binding.h"
#include "sequencer/scheduler.h"
#include "sequencer/transport.h"
#include "song/song_loader.h"
#include "status/play_status.h"
#include "status/song_queries.h"

namespace {
using Guard = std::lock_guard<std::mutex>;

// Each subsystem's result as the code an export returns. Every case returns; the last line
// only satisfies the compiler.
int16_t ExportCode(LoadResult result) {
    // There is no default case, so a compiler that checks enum switches can point out a LoadResult
    // value added later without its own code.
    switch (result) {
    case LoadResult::Loaded: return RERED_OK;
    // This is a success with a code of its own: a caller that tests only for RERED_OK takes the
    // song for one that did not open.
    case LoadResult::LoadedBehindHeader: return RERED_HEADERED;
    case LoadResult::CannotOpen: return RERED_NOTHING;
    case LoadResult::NotMidi: return RERED_NOT_MIDI;
    case LoadResult::NoMemory: return RERED_NO_MEMORY;
    case LoadResult::AlreadyLoaded: return RERED_ALREADY_OPEN;
    }
    return RERED_NOTHING;
}

int16_t ExportCode(TransportResult result) {
    switch (result) {
    case TransportResult::Done: return RERED_OK;
    case TransportResult::Refused: return RERED_NOTHING;
    // The same code means a file that is not MIDI when it comes from SQPOPEN, so a host must read
    // it by the export that returned it.
    case TransportResult::OutputUnavailable: return RERED_NOT_MIDI;
    }
    return RERED_NOTHING;
}

int16_t ExportCode(DriveResult result) {
    switch (result) {
    case DriveResult::SongGoesOn: return RERED_OK;
    case DriveResult::SongEnded: return RERED_MCI_OPENED; // 1, which also says "ended"
    case DriveResult::NotHostDriven: return RERED_NOTHING;
    }
    return RERED_NOTHING;
}

// The fallback's tempo, or that it has none to give.
int16_t ExportCode(std::optional<uint16_t> mciTempo) {
    return mciTempo ? static_cast<int16_t>(*mciTempo) : RERED_NOTHING;
}

// The fallback measures nothing: full meters and volumes while it plays, none otherwise.
uint32_t MciPlayStatus(bool playing, uint8_t *channelLevels, uint8_t *overallLevels, uint8_t *channelVolumes) {
    const uint8_t value = playing ? RERED_MCI_FULL_LEVEL : 0;
    // The overall levels are filled only along with the channel levels: with channelLevels null,
    // overallLevels stays untouched, while channelVolumes is filled independently of both.
    if (channelLevels != nullptr) {
        std::memset(channelLevels, value, 16);
        if (overallLevels != nullptr) std::memset(overallLevels, value, 2);
    }
    if (channelVolumes != nullptr) std::memset(channelVolumes, value, 16);
    return playing ? 1u : 0u;
}

int16_t ExportCode(SendResult result) {
    switch (result) {
    case SendResult::Sent: return RERED_OK;
    case SendResult::NothingSent: return RERED_NOTHING;
    }
    return RERED_NOTHING;
}

int16_t ExportCode(MciResult result) {
    switch (result) {
    case MciResult::Done: return RERED_OK;
    case MciResult::Refused: return RERED_NOTHING;
    case MciResult::PlayFailed: return RERED_NOT_MIDI;
    }
    return RERED_NOTHING;
}

} // namespace

extern "C" {

int16_t WEP(int16_t) {
    // Unloading stops nothing: the host stops and closes first.
    return 1;
}

// The native loader gets the file first and MCI is tried only after it has failed, so the result
// tells the host which of the two now holds the song.
int16_t SQPOPEN(const char *path, uint32_t *lengthOut) {
    Guard guard(PlayerLock());
    if (player.mciMode) return RERED_ALREADY_OPEN;
    if (path == nullptr) return RERED_NOTHING;
    const LoadResult result = LoadSongFile(path, lengthOut);
    if (result == LoadResult::Loaded || result == LoadResult::LoadedBehindHeader) {
        // The song image starts SequencerStateSize() bytes into the block, so the sequencer gets
        // both the image's address and the block's own start. This runs under the same lock as the
        // load, so no other export can find the new song with the sequencer not yet reset.
        ResetSequencer(player.songBlock + SequencerStateSize(), 10, 0, player.songBlock, player.titlePtr, 0,
                       SongBlockSize());
        return ExportCode(result);
    }
    // This must return before the fallback below, or MCI could open a second song beside the
    // native one that is still loaded.
    if (result == LoadResult::AlreadyLoaded) return ExportCode(result);
    // When MCI fails too, the host gets the native loader's reason: a file found to be NotMidi
    // gives RERED_MCI_OPENED if MCI takes it, otherwise RERED_NOT_MIDI.
    return MciTryOpen(path, lengthOut) ? RERED_MCI_OPENED : ExportCode(result);
}

int16_t SQPCLOSE(void) {
    Guard guard(PlayerLock());
    if (player.mciMode) return ExportCode(MciCloseSong());
    if (player.songHandle == 0) return RERED_NOTHING;
    // Playback stops before the block is freed, because the sequencer was set up with pointers
    // into it. The result is dropped, so a refused stop does not keep the song open.
    StopPlayback();
    FreeSongBlock();
    return RERED_OK;
}

int16_t SQPPLAYSTART(int16_t device, int16_t sendResets) {
    Guard guard(PlayerLock());
    // The fallback takes neither device nor sendResets; both matter to native playback alone.
    if (player.mciMode) return ExportCode(MciPlayStart());
    return ExportCode(StartPlayback(device, sendResets));
}

int16_t SQPPLAYSTOP(void) {
    Guard guard(PlayerLock());
    if (player.mciMode) return ExportCode(MciPlayStop());
    return ExportCode(StopPlayback());
}

int16_t SQPLOCATE(uint32_t timeMs, int16_t chase, int16_t device) {
    Guard guard(PlayerLock());
    // Only the time reaches MCI; chase and device are dropped.
    if (player.mciMode) return ExportCode(MciLocate(timeMs));
    return ExportCode(LocateSong(timeMs, chase, device));
}

uint32_t SQPGETPLAYINGTIME(void) {
    Guard guard(PlayerLock());
    if (player.mciMode) return MciGetPlayingTime();
    return GetPlayingTime();
}

uint32_t SQPGETPLAYSTATUS(uint8_t *channelLevels, uint8_t *overallLevels, uint8_t *channelVolumes) {
    Guard guard(PlayerLock());
    if (player.mciMode) return MciPlayStatus(MciIsPlaying(), channelLevels, overallLevels, channelVolumes);
    return GetPlayStatus(channelLevels, overallLevels, channelVolumes);
}

int16_t SQPSETMIDIVOLUME(int16_t channel, int16_t volume, int16_t device) {
    Guard guard(PlayerLock());
    if (player.mciMode) return RERED_NOTHING;
    return ExportCode(SetMidiVolume(channel, volume, device));
}

int16_t SQPSENDMIDIDATA(const uint8_t *data, uint16_t length, int16_t device) {
    Guard guard(PlayerLock());
    if (player.mciMode) return RERED_NOTHING;
    return ExportCode(SendMidiData(data, length, device));
}

void SQPSETMASTERVOLUME(int16_t volume) {
    Guard guard(PlayerLock());
    if (player.mciMode) return;
    SetMasterVolume(volume);
}

int16_t SQPGETMASTERVOLUME(void) {
    Guard guard(PlayerLock());
    // This is a fixed answer: SQPSETMASTERVOLUME returns early in this mode, so no earlier call
    // can have changed what is reported here.
    if (player.mciMode) return RERED_MCI_FULL_LEVEL;
    return GetMasterVolume();
}

void SQPTRACKAVCTIVE(int16_t channel, int16_t enable) {
    Guard guard(PlayerLock());
    if (player.mciMode) return;
    SetTrackActive(channel, enable);
}

int16_t SQPQUICKPLAY(int16_t on) {
    Guard guard(PlayerLock());
    // There is no fallback branch here, so the setting reaches SetQuickPlay whichever way the song
    // was opened.
    return SetQuickPlay(on);
}

int16_t SQPGETTEMPO(void) {
    Guard guard(PlayerLock());
    if (player.mciMode) return ExportCode(MciGetTempo());
    return GetTempoBpm();
}

void SQPSETTEMPO(uint16_t bpm) {
    Guard guard(PlayerLock());
    if (player.mciMode) {
        MciSetTempo(bpm);
        return;
    }
    SetTempoBpm(bpm);
}

uint16_t SQPGETSEQNAME(char *dest, uint16_t size) {
    Guard guard(PlayerLock());
    if (player.mciMode) {
        // One byte is enough for the empty name; with a null dest or a size of 0 nothing is
        // written, and the length returned is 0 either way.
        if (dest != nullptr && size >= 1) dest[0] = '\0';
        return 0;
    }
    return GetSeqName(dest, size);
}

void *GETSONGWORK(void) {
    Guard guard(PlayerLock());
    // Null also lets a caller tell that the song was not opened natively.
    if (player.mciMode) return nullptr;
    return GetSongWork();
}

// The timer's own callback, which only tries the lock.
void ROZIZEVUVADODO(uint16_t timerId, uint16_t message, uint32_t user, uint32_t param1, uint32_t param2) {
    // No Guard is taken here: std::mutex is not recursive, so locking first would leave OnTimer
    // trying a mutex that this thread already holds.
    OnTimer(timerId, message, user, param1, param2);
}

int16_t SQPSEQDRIVE(uint32_t elapsedMs) {
    Guard guard(PlayerLock());
    if (player.mciMode) return RERED_NOTHING;
    return ExportCode(DriveSequencer(elapsedMs));
}

void MIDISENDVOLUMEISAUTO(int16_t channel, int16_t automatic) {
    Guard guard(PlayerLock());
    // The casts turn a negative argument into a large one, -1 into 65535, so SetVolumeAuto sees no
    // negative channel. Like the two exports below, this one works the same while MCI holds the
    // song.
    SetVolumeAuto(static_cast<uint16_t>(channel), static_cast<uint16_t>(automatic));
}

void MIDISENDINITMIDISTS(void) {
    Guard guard(PlayerLock());
    InitChannelMirror();
}

void MIDISENDSETMWSPEC(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth) {
    Guard guard(PlayerLock());
    SetMwSpec(first, second, third, fourth);
}

} // extern "C"
