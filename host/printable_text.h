// A song's title is the file's own text: anything in it that could steer the terminal is
// shown as '?'.
#pragma once

#include <string>

inline std::string PrintableText(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        out += (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}
