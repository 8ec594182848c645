// A song file as the host reads it beside the library: the operating system's reason when it
// cannot be read, and its bytes for the host's own look at it (lyrics, what is wrong with it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Larger files are still played; the host only leaves its own look at them out.
constexpr size_t songFileReadLimit = 64u << 20;

// False, with why in words, when path is missing, a directory, not a regular file or not
// readable. Otherwise bytes holds the file (left empty above songFileReadLimit).
bool ReadSongFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &why);
