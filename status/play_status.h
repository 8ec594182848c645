// The play status with its level meters.
#pragma once

#include <cstdint>

uint32_t GetPlayStatus(uint8_t *channelLevels, uint8_t *overallLevels, uint8_t *channelVolumes);
