// Why the library refused a song, in words: its result code, and what the host's own walk of
// the file's bytes finds wrong with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::string SongRefusal(int16_t code, const std::vector<uint8_t> &bytes);
