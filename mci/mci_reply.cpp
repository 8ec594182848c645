/*
 * Parses by hand within the size limit: each step asks more() before it reads a byte.
 */
#include "mci/mci_reply.h"

uint32_t MciReplyToNumber(const char *reply, size_t size) {
    size_t at = 0;
    auto more = [&] { return at < size && reply[at] != '\0'; };
    while (more() && (reply[at] == ' ' || (reply[at] >= '\t' && reply[at] <= '\r'))) ++at;
    bool negative = false;
    if (more() && (reply[at] == '+' || reply[at] == '-')) negative = reply[at++] == '-';
    uint32_t value = 0;
    while (more() && reply[at] >= '0' && reply[at] <= '9') {
        value = value * 10u + static_cast<uint32_t>(reply[at++] - '0');
    }
    // Negation wraps to 32 bits: "-12" gives 4294967284.
    return negative ? 0u - value : value;
}
