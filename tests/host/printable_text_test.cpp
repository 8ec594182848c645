// What a song's own text turns into on the terminal.
#include <gtest/gtest.h>

#include <string>

#include "host/text/printable_text.h"

// Valid UTF-8 passes through with a '?' for each control character. One bad sequence makes the
// whole text count as Windows-1252, read byte by byte: in "\xE2\x82 ok" the two bytes become
// U+00E2 and U+201A.
TEST(PrintableText, ShowsSongTextAsSafeUtf8) {
    struct Case {
        const char *what;
        std::string in;
        std::string out;
    };
    // Some literals are split because a hex escape swallows all hex digits after it: "\x9B2" would
    // be one escape. The text with a NUL is given its length, or it would end at the NUL.
    const Case cases[] = {
        {"plain ASCII", "Rag Time", "Rag Time"},
        {"C0 controls and DEL", "a\x1b[2J\tb\x7f", "a?[2J?b?"},
        {"NUL inside the text", std::string("a\0b", 3), "a?b"},
        {"valid UTF-8 with accents", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"C1 control coded in UTF-8", "x\xC2\x9B" "2Jy\xC2\x85", "x?2Jy?"},
        {"no-break space in UTF-8 stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"lone 0x9B is a 1252 byte", "x\x9B" "2J", "x\xE2\x80\xBA" "2J"},
        {"Latin-1 title", "Caf\xE9 Fran\xE7" "ais", "Caf\xC3\xA9 Fran\xC3\xA7" "ais"},
        {"1252 punctuation", "\x93quoted\x94 \x80" "5", "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC" "5"},
        {"1252 undefined bytes", "a\x81\x8D\x8F\x90\x9D" "b", "a?????b"},
        {"controls in 1252 text", "\xE9\x1b[0m", "\xC3\xA9?[0m"},
        {"truncated sequence at the end", "Caf\xC3", "Caf\xC3\x83"},
        {"truncated sequence inside", "\xE2\x82 ok", "\xC3\xA2\xE2\x80\x9A ok"},
        {"overlong form is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not UTF-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PrintableText(c.in), c.out) << c.what;
    }
}
