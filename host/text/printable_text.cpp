/*
 * Prepares text for showing on a terminal. PrintableText first reads it as UTF-8; one malformed
 * sequence makes it start over and read the whole text byte by byte as Windows-1252. In both
 * passes a control character becomes a question mark, so the escape character is not passed on.
 */
#include "host/text/printable_text.h"

#include <cstdint>

namespace {

constexpr char REPLACEMENT = '?';

bool IsControl(uint32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// Three bytes are enough here, since the code points come from Windows1252 and lie below 0x10000.
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string &out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of text (no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when there is none; its code point in codePoint.
size_t Utf8Sequence(std::string_view text, uint32_t &codePoint) {
    // The first byte is read unchecked, so text must not be empty; the loop condition in
    // PrintableText ensures that.
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // lowest rejects overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 gives
    // 0x110000, past the end of Unicode.
    return codePoint < lowest || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

// Windows-1252's 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t Windows1252(unsigned char byte) {
    // Byte 0x80 gives 0x20AC, while 0x81 gives 0, which the caller shows as a question mark.
    if (byte >= 0x80 && byte <= 0x9F) return WINDOWS_1252_HIGH[byte - 0x80];
    return IsControl(byte) ? 0 : byte;
}

} // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        uint32_t codePoint = 0;
        const size_t length = Utf8Sequence(text.substr(at), codePoint);
        if (length == 0) break;
        if (IsControl(codePoint)) {
            out += REPLACEMENT;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    if (at == text.size()) return out;
    // The copied part is dropped so that one text is not decoded in two ways. In 5A 6F EB the last
    // byte announces three bytes but stands alone, so all is read again and EB becomes C3 AB.
    out.clear();
    for (const char c : text) {
        const uint32_t codePoint = Windows1252(static_cast<unsigned char>(c));
        if (codePoint == 0) {
            out += REPLACEMENT;
        } else {
            AppendUtf8(out, codePoint);
        }
    }
    return out;
}
