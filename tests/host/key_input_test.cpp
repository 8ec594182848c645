// The live display's keys: a burst is every key in it, and an escape sequence counts once,
// whole, also when a read ends inside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/play/key_input.h"

namespace {

TEST(KeyInput, EveryKeyOfEachReadInOrder) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<Key> keys;
    } cases[] = {
        {{"\x1B[C\x1B[C\x1B[C"}, {Key::forward, Key::forward, Key::forward}},
        {{"nq"}, {Key::next, Key::quit}},
        {{"\x1B[", "D", " q"}, {Key::back, Key::pause, Key::quit}},          // a read ends inside a sequence
        {{"\x1BOC\x1B[1;5D"}, {Key::forward, Key::back}},                    // application mode, a modifier
        {{"\x1B[A\x1B[15~x\x1B[B"}, {Key::faster, Key::slower}},             // F5 and x: keys the display does not use
        {{"+=-"}, {Key::faster, Key::faster, Key::slower}},
        {{"\x1B", "q"}, {Key::quit}},                                        // Escape on its own, then q
        {{"\x1B[" + std::string(40, '1') + "q"}, {Key::quit}},               // no final byte: not a sequence
    };
    for (const Case &c : cases) {
        KeyInput input;
        std::vector<Key> keys;
        for (const std::string &read : c.reads) {
            for (const Key key : input.Take(read)) keys.push_back(key);
        }
        EXPECT_EQ(keys, c.keys) << ::testing::PrintToString(c.reads);
    }
}

} // namespace
