/*
 * Formats milliseconds as a clock text, cutting off the remainder instead of rounding: 3599999
 * gives 59:59.9 and 3600000 gives 1:00:00.
 */
#include "host/text/clock_text.h"

#include <cstdio>

std::string ClockText(uint64_t ms) {
    char text[40];
    const auto seconds = static_cast<unsigned long long>(ms / 1000);
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", seconds / 60, seconds % 60, static_cast<unsigned long long>(ms / 100 % 10));
    }
    return text;
}
