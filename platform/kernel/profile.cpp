// The front of the profile: the reading of keys, over the backend that reads the file.
#include "platform/kernel/profile.h"

#include <cctype>
#include <string_view>

#include "platform/kernel/backend_slot.h"

namespace {

// The result is a view into the same characters, so it lives no longer than the text passed in.
// The casts matter because isspace is undefined for negative char values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The value text of key in section, or nothing when either is absent.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section, std::string_view key) {
    // The first matching key wins, and a section that appears twice is searched in both places.
    // The returned view points into text, which the caller must keep alive.
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // The line is dropped from text before it is examined, so each continue below still moves
        // forward. A last line without a newline empties text and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // A header without a closing bracket ends the current section and matches none. Since
            // line starts with '[', close is at least 1 and close - 1 cannot wrap.
            inSection = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), section);
            continue;
        }
        const size_t equals = line.find('=');
        if (inSection && equals != std::string_view::npos && SameName(Trim(line.substr(0, equals)), key)) {
            // The split is at the first '=', so "a=b=c" gives "b=c".
            return Trim(line.substr(equals + 1));
        }
    }
    return std::nullopt;
}

BackendSlot<ProfileBackend, RealProfile> slot;

} // namespace

const ProfileBackend *SetProfileBackend(const ProfileBackend *backend) { return slot.Install(backend); }

namespace legacy {

uint16_t GetPrivateProfileInt(const char *section, const char *key, int16_t def, const char *fileName) {
    const std::optional<std::string> text = slot.Current().readFile(fileName);
    if (!text || section == nullptr || key == nullptr) return static_cast<uint16_t>(def);
    const std::optional<std::string_view> value = FindValue(*text, section, key);
    if (!value) return static_cast<uint16_t>(def);
    // The old reader: an optional minus, then the leading digits; anything else ends the number.
    std::string_view digits = *value;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        // Masking at each digit keeps the value modulo 65536 and the sum within 32 bits: "70000"
        // ends as 4464.
        number = (number * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    }
    // Negative values come back in two's complement: "-5" gives 65531, and "-0" gives 65536, which
    // the cast turns into 0.
    return static_cast<uint16_t>(negative ? 0x10000u - number : number);
}

std::string GetPrivateProfileString(const char *section, const char *key, const char *def, const char *fileName) {
    const std::string fallback = def != nullptr ? def : "";
    const std::optional<std::string> text = slot.Current().readFile(fileName);
    if (!text || section == nullptr || key == nullptr) return fallback;
    const std::optional<std::string_view> value = FindValue(*text, section, key);
    // The value is copied because it views the local text, which is gone after the return. A key
    // with nothing after '=' gives an empty string, not the fallback.
    return value ? std::string(*value) : fallback;
}

} // namespace legacy
