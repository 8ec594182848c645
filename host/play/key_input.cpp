#include "host/play/key_input.h"

namespace {

constexpr char ESCAPE = '\x1B';

// Length of the escape sequence at the start of text: ESC [ or ESC O, parameters, a final byte
// from '@' to '~'. 0 while it is not complete; a lone ESC followed by anything else, or by more
// than a sequence ever holds, is one byte.
size_t SequenceLength(const std::string &text, size_t at) {
    constexpr size_t longest = 32;
    if (at + 1 >= text.size()) return 0;
    if (text[at + 1] != '[' && text[at + 1] != 'O') return 1;
    for (size_t i = at + 2; i < text.size(); ++i) {
        if (text[i] >= '@' && text[i] <= '~') return i - at + 1;
        if (i - at >= longest) return 1;
    }
    return 0;
}

} // namespace

std::vector<Key> KeyInput::Take(const std::string &bytes) {
    pending_ += bytes;
    std::vector<Key> keys;
    size_t at = 0;
    while (at < pending_.size()) {
        const char c = pending_[at];
        if (c == ESCAPE) {
            const size_t length = SequenceLength(pending_, at);
            if (length == 0) break;
            const char last = pending_[at + length - 1];
            if (length > 1 && last == 'A') keys.push_back(Key::faster);
            if (length > 1 && last == 'B') keys.push_back(Key::slower);
            if (length > 1 && last == 'C') keys.push_back(Key::forward);
            if (length > 1 && last == 'D') keys.push_back(Key::back);
            at += length;
            continue;
        }
        switch (c) {
        case ' ': keys.push_back(Key::pause); break;
        case 'q': case 'Q': keys.push_back(Key::quit); break;
        case 'n': case 'N': keys.push_back(Key::next); break;
        case 'p': case 'P': keys.push_back(Key::previous); break;
        case '+': case '=': keys.push_back(Key::faster); break; // '=' is '+' without Shift
        case '-': keys.push_back(Key::slower); break;
        default: break;
        }
        ++at;
    }
    pending_.erase(0, at);
    return keys;
}
