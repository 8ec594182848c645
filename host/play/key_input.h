// The keys of the live display, read from a terminal in raw mode: every key of a burst counts
// (a held arrow key, a fast "nq"), and escape sequences are taken whole, also when a read ends
// inside one.
#pragma once

#include <string>
#include <vector>

enum class Key { pause, back, forward, faster, slower, next, previous, quit };

class KeyInput {
public:
    // The keys in the bytes read so far, in order; bytes of a sequence not yet complete wait
    // for the next read. Keys the display does not use, and their sequences, are skipped.
    std::vector<Key> Take(const std::string &bytes);

private:
    std::string pending_;
};
