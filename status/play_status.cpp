#include "status/play_status.h"

#include <algorithm>
#include <cstring>

#include "state/player_state.h"
#include <rered/rered.h>
#include "status/meter_tables.h"

namespace {

constexpr int CHANNELS = 16;
constexpr uint8_t DATA_BYTE_MAX = 127;
constexpr uint32_t FULL_SCALE_PRODUCT = 127u * 127u * 127u; // 2048383
// Assumed when the driver cannot tell its latency: one step, i.e. the newest complete entry.
constexpr uint16_t MARGIN_WHEN_UNKNOWN_MS = 10;
// The ring reaches one second back; a longer latency reads its oldest entry.
constexpr uint16_t LONGEST_LAG = LEVEL_RING_ENTRIES;

struct ChannelSnapshot {
    uint8_t volume;
    uint8_t expression;
    uint8_t pan;
    uint8_t velocity;
};

// Data bytes of a malformed file reach the mirror unchecked, and a driver may report levels
// above 127; such bytes count as 127, so that no curve index leaves its table.
uint8_t DataByte(uint8_t value) { return std::min(value, DATA_BYTE_MAX); }

void TakeSnapshot(ChannelSnapshot (&snapshot)[CHANNELS]) {
    const ChannelMirror &mirror = player.channelMirror;
    for (int ch = 0; ch < CHANNELS; ++ch) {
        snapshot[ch].volume = mirror.controllers[ch][CONTROLLER_VOLUME];
        snapshot[ch].expression = mirror.controllers[ch][CONTROLLER_EXPRESSION];
        snapshot[ch].pan = mirror.controllers[ch][CONTROLLER_PAN];
        snapshot[ch].velocity = mirror.loudestVelocity[ch];
    }
}

// Channel meters of both ways, and the overall meters of the ring way: half the curve value,
// and every value from 64 up lowered by one. index below METER_CURVE_SIZE.
uint8_t HalvedMeter(uint32_t index) {
    uint32_t m = meterCurve[index] / 2;
    if (m >= 64) m -= 1;
    return static_cast<uint8_t>(m);
}

// The ring entry that lags the newest by the driver's output latency.
const uint8_t *LaggingEntry() {
    const uint16_t index = player.levelIndex % LEVEL_RING_ENTRIES;
    const uint16_t margin = player.getDriveMargin != nullptr ? player.getDriveMargin() : MARGIN_WHEN_UNKNOWN_MS;
    const int lag = std::min<int>(margin / 10, LONGEST_LAG);
    int k = index - lag;
    if (k < 0) k += LEVEL_RING_ENTRIES;
    return player.levelRing[k];
}

void MetersFromRing(uint8_t *channelLevels, uint8_t *overallLevels) {
    const uint8_t *entry = LaggingEntry();
    uint16_t left = 0;
    uint16_t right = 0;
    for (int ch = 0; ch < CHANNELS; ++ch) {
        channelLevels[ch] = HalvedMeter(2u * DataByte(entry[ch]));
        left = static_cast<uint16_t>(left + 2 * entry[CHANNELS + 2 * ch]);
        right = static_cast<uint16_t>(right + 2 * entry[CHANNELS + 2 * ch + 1]);
    }
    if (overallLevels == nullptr) return;
    const uint16_t sums[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        const uint32_t i = std::min<uint32_t>(sums[side] / 2u * player.masterVolume / 256u, METER_CURVE_SIZE - 1);
        overallLevels[side] = HalvedMeter(i);
    }
}

void EstimatedMeters(const ChannelSnapshot (&snapshot)[CHANNELS], uint8_t *channelLevels, uint8_t *overallLevels) {
    uint16_t left = 0;
    uint16_t right = 0;
    for (int ch = 0; ch < CHANNELS; ++ch) {
        const uint32_t velocity = DataByte(snapshot[ch].velocity);
        uint32_t level = 0;
        if (velocity != 0) {
            const uint32_t idx = velocity * DataByte(snapshot[ch].volume) * DataByte(snapshot[ch].expression) * 256u /
                                 FULL_SCALE_PRODUCT;
            level = loudnessCurve[idx] / 256u; // 0..128
        }
        const uint32_t q = DataByte(snapshot[ch].pan) * 256u / DATA_BYTE_MAX;
        right = static_cast<uint16_t>(right + level * (panCurve[q] / 256u) / 256u);
        left = static_cast<uint16_t>(left + level * (panCurve[256 - q] / 256u) / 256u);
        channelLevels[ch] = HalvedMeter(level);
    }
    if (overallLevels == nullptr) return;
    const uint16_t sums[2] = {left, right};
    for (int side = 0; side < 2; ++side) {
        // A master volume above 256 (a driver's answer) must not carry the index past the curve.
        const uint32_t i = std::min<uint32_t>(sums[side] / 16u * player.masterVolume / 256u, METER_CURVE_SIZE - 1);
        uint32_t m = std::min<uint32_t>(meterCurve[i], 128);
        if (m > 64) m -= 1;
        overallLevels[side] = static_cast<uint8_t>(m);
    }
}

} // namespace

uint32_t GetPlayStatus(uint8_t *channelLevels, uint8_t *overallLevels, uint8_t *channelVolumes) {
    const bool playing = player.songHandle != 0 && player.timerId != 0 && player.songFinished == 0;
    if (!playing) {
        if (channelLevels != nullptr) {
            std::memset(channelLevels, 0, CHANNELS);
            if (overallLevels != nullptr) std::memset(overallLevels, 0, 2);
        }
        if (channelVolumes != nullptr) std::memset(channelVolumes, 0, CHANNELS);
        return 0;
    }

    ChannelSnapshot snapshot[CHANNELS];
    TakeSnapshot(snapshot);
    if (channelVolumes != nullptr) {
        for (int ch = 0; ch < CHANNELS; ++ch) channelVolumes[ch] = snapshot[ch].volume;
    }
    if (channelLevels == nullptr) return 1;

    if (player.playDevice == SYNTH_DEVICE) {
        MetersFromRing(channelLevels, overallLevels);
    } else {
        EstimatedMeters(snapshot, channelLevels, overallLevels);
    }
    return 1;
}
