// The channel levels over a whole song as a picture: 16 rows, time across, level as colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using LevelFrame = std::array<uint8_t, 16>; // one level per channel, 0..127

// Writes a PNG; false with why filled when the file cannot be written.
bool WriteMeterPicture(const std::string &path, const std::vector<LevelFrame> &frames, std::string &why);
