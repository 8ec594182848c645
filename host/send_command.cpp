// rered send: raw MIDI bytes from the command line to one output, through SQPSENDMIDIDATA.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/rered.h"
#include "host/commands.h"

namespace {

const char sendUsage[] =
    "usage: rered send --device ID HEX...\n"
    "\n"
    "Sends the bytes as they are to the output with that id ('rered devices' lists them), then\n"
    "closes it again, which turns the damper and all notes off on every channel.\n"
    "HEX is one or more bytes in hexadecimal, e.g. '90 3C 64' or '903C64'.\n";

// Picks the stream and the exit status together: help that was asked for goes to stdout with 0, a
// wrong command line gets it on stderr with 2.
int Usage(bool asked) {
    std::fputs(sendUsage, asked ? stdout : stderr);
    return asked ? 0 : 2;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of one argument; false when it is not whole hexadecimal bytes.
bool ParseHex(const char *text, std::vector<uint8_t> &bytes) {
    const size_t length = std::strlen(text);
    // Digits pair up within one argument only, so '903' is refused even when the next argument
    // would supply the missing digit.
    if (length == 0 || length % 2 != 0) return false;
    for (size_t i = 0; i < length; i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        // Pairs read before the bad one stay in bytes; RunSend returns on false, so none of them
        // is sent.
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool ParseDevice(const char *text, int16_t &device) {
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses text without digits, text with anything after the number, and values outside
    // int16_t; numbers too big for long are clamped by strtol and fail the range test too. On
    // false, device keeps its value.
    if (end == text || *end != '\0' || value < -32768 || value > 32767) return false;
    device = static_cast<int16_t>(value);
    return true;
}

} // namespace

int RunSend(int argc, char **argv) {
    int16_t device = 0;
    bool haveDevice = false;
    std::vector<uint8_t> bytes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Usage(true);
        if (std::strcmp(argv[i], "--device") == 0) {
            if (i + 1 >= argc || !ParseDevice(argv[i + 1], device)) {
                std::fprintf(stderr, "rered send: --device needs a device id\n");
                return 2;
            }
            haveDevice = true;
            // Steps over the id, which ParseHex would otherwise take for data: in '--device 10 90'
            // just the byte 90 is sent.
            ++i;
        } else if (!ParseHex(argv[i], bytes)) {
            std::fprintf(stderr, "rered send: '%s' is not hexadecimal bytes\n", argv[i]);
            return 2;
        }
    }
    if (!haveDevice || bytes.empty()) return Usage(false);
    // The library takes the count in 16 bits, where 65536 would turn into 0.
    if (bytes.size() > 0xFFFF) {
        std::fprintf(stderr, "rered send: at most 65535 bytes at a time\n");
        return 2;
    }
    if (SQPSENDMIDIDATA(bytes.data(), static_cast<uint16_t>(bytes.size()), device) != RERED_OK) {
        std::fprintf(stderr, "rered send: output %d cannot be opened\n", device);
        return 1;
    }
    return 0;
}
