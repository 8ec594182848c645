// rered send: raw MIDI bytes from the command line to one output, through SQPSENDMIDIDATA.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "host/options/command_options.h"
#include "host/options/commands.h"
#include "host/options/device_choice.h"
#include "host/text/printable_text.h"
#include "platform/midi/midi_out.h"

namespace {

const CommandText sendText = {
    "send", "HEX...",
    "Sends the bytes as they are to one output, then closes it again, which turns the damper and all notes "
    "off on every channel. HEX is one or more bytes in hexadecimal, e.g. '90 3C 64' or '903C64'.",
    deviceSyntaxHelp};

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. The caller must test for -1
// before it combines two digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of one argument, words of whole hexadecimal bytes apart or together
// ('90 3C 64', '903C64'); false when it holds anything else or nothing.
bool ParseHex(const std::string &text, std::vector<uint8_t> &bytes) {
    // Counts the words so that an empty or blank argument, which never enters the loop, gives
    // false.
    size_t words = 0;
    size_t at = text.find_first_not_of(" \t");
    while (at != std::string::npos) {
        // The last word has no blank after it: find_first_of then gives npos, and min turns that
        // into the end of the text.
        const size_t end = std::min(text.find_first_of(" \t", at), text.size());
        // Only an even length gets through, which keeps text[i + 1] below inside the word. '90 3C'
        // passes as two words of two digits, '903' is refused.
        if ((end - at) % 2 != 0) return false;
        for (size_t i = at; i < end; i += 2) {
            const int high = HexDigit(text[i]);
            const int low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0) return false;
            // The first digit is the high half: '3C' gives 3 and 12, so 3 * 16 + 12 = 60. Bytes
            // added before a bad digit stay in the vector, so a caller drops it on false.
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        ++words;
        at = text.find_first_not_of(" \t", end);
    }
    return words > 0;
}

} // namespace

int RunSend(int argc, char **argv) {
    DeviceChoice choice;
    std::vector<std::string> operands;
    // Both options fill the same choice, so the code below need not know which of them was used.
    const std::vector<Option> table = {DeviceOption('d', "device", choice),
                                       DeviceOption('p', "port", choice, "the same as --device")};
    const ParseResult parsed = ParseCommandLine(sendText, table, argc, argv, operands);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (!choice.given) return UsageError(sendText, "which device? (--device DEV)");
    std::vector<uint8_t> bytes;
    // The operands are joined into one run of bytes, so 90 3C 64 as three arguments sends the same
    // as '90 3C 64' as one.
    for (const std::string &operand : operands) {
        if (!ParseHex(operand, bytes)) return UsageError(sendText, "'" + PrintableText(operand) + "' is not hexadecimal bytes");
    }
    if (bytes.empty()) return UsageError(sendText, "no bytes to send");
    // The length is passed on as 16 bits: 65536 would become 0 in the cast below.
    if (bytes.size() > 0xFFFF) return UsageError(sendText, "at most 65535 bytes at a time");
    Device device;
    std::string why;
    // Ports are listed only after the bytes have been checked, so a typing mistake is reported
    // without looking for any device.
    if (!ResolveDevice(choice, MidiOutPortNames(), device, why)) {
        std::fprintf(stderr, "rered send: %s\n", why.c_str());
        return 1;
    }
    if (SQPSENDMIDIDATA(bytes.data(), static_cast<uint16_t>(bytes.size()), device.id) != RERED_OK) {
        std::fprintf(stderr, "rered send: %s cannot be opened\n", device.description.c_str());
        return 1;
    }
    return 0;
}
