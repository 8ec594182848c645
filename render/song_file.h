// A song file as the host sees it beside the library: the operating system's reason when it
// cannot be read, and its bytes for the host's own look at it (lyrics, programs, what is wrong
// with it), read only where a command needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Larger files are still played; the host only leaves its own look at them out.
constexpr size_t songFileReadLimit = 64u << 20;

// False, with why in words, when path is missing, a directory, not a regular file, empty or not
// readable. Looks without opening the file, which is the library's to open.
bool CheckSongFile(const std::string &path, std::string &why);

// The file's bytes; empty when it cannot be read or is larger than songFileReadLimit. A file
// that shrinks while read gives what is there.
std::vector<uint8_t> ReadSongBytes(const std::string &path);
