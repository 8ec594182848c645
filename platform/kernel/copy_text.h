// How the C interfaces hand out text: into the caller's buffer as a terminated string cut to
// size, returning the length of the whole text so a caller can ask again with room for it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

inline uint32_t CopyText(std::string_view text, char *dest, uint32_t size) {
    if (dest != nullptr && size > 0) {
        const size_t count = std::min<size_t>(text.size(), size - 1);
        std::memcpy(dest, text.data(), count);
        dest[count] = '\0';
    }
    return static_cast<uint32_t>(text.size());
}
