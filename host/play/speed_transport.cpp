/*
 * Keeps a song's own position while the library's timer runs at a changed speed. The step period
 * in the song's record is scaled, and the playing time since an anchor is multiplied by times and
 * divided by per. Reset sets that anchor after an open or locate, Start and ChangeSpeed move it,
 * and SongMs reads it.
 */
#include "host/play/speed_transport.h"

#include <rered/rered.h>
#include "song/bytes/byte_order.h"

namespace {

constexpr uint32_t stepMs = 10;

} // namespace

void SpeedTransport::Reset(uint32_t songMs) {
    auto *record = static_cast<uint8_t *>(GETSONGWORK());
    if (record == nullptr) {
        speed_ = SongSpeed{}; // the fallback plays at its own
    } else {
        writtenWorth_ = GetLittle32(record + RERED_SONG_WORK_STEP_PERIOD);
        WriteWorth(record);
    }
    // Kept multiplied by per so that only SongMs divides: at 3/2, 1000 ms is held as 2000, and 500
    // ms played since gives (2000 + 1500) / 2 = 1750.
    anchor_ = uint64_t{songMs} * speed_.per;
    anchorPlaying_ = SQPGETPLAYINGTIME();
}

int16_t SpeedTransport::Locate(uint32_t songMs, int16_t chase) {
    const int16_t result = SQPLOCATE(songMs, chase, device_);
    if (result == RERED_OK) Reset(songMs);
    return result;
}

int16_t SpeedTransport::Start(int16_t sendResets) {
    const int16_t result = SQPPLAYSTART(device_, sendResets);
    if (result == RERED_OK && GETSONGWORK() != nullptr) anchor_ += stepMs * speed_.times;
    return result;
}

int16_t SpeedTransport::Stop() const { return SQPPLAYSTOP(); }

bool SpeedTransport::ChangeSpeed(SongSpeed speed, bool playing) {
    if (GETSONGWORK() == nullptr) return false;
    // The record is written only while the timer is stopped: the stop joins its thread.
    if (playing) Stop();
    // Read before speed_ changes, as SongMs converts with the old ratio.
    const uint64_t now = SongMs();
    speed_ = speed;
    WriteWorth(static_cast<uint8_t *>(GETSONGWORK()));
    anchor_ = now * speed_.per;
    anchorPlaying_ = SQPGETPLAYINGTIME();
    if (playing) Start(0);
    return true;
}

uint64_t SpeedTransport::SongMs() const {
    const uint32_t played = SQPGETPLAYINGTIME() - anchorPlaying_;
    return (anchor_ + uint64_t{played} * speed_.times) / speed_.per;
}

void SpeedTransport::WriteWorth(uint8_t *record) const {
    PutLittle32(record + RERED_SONG_WORK_STEP_PERIOD, ScaledStepWorth(writtenWorth_, speed_));
}
