// Arbitrary bytes as the profile file, read as every setting is read: the text and integer
// readers must agree on whether a key is there, and a value never keeps its blanks or line end.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kernel/profile.h"

using namespace legacy;

namespace {

std::string profileText;

std::optional<std::string> ReadInput(const char *) { return profileText; }

const ProfileBackend inputBackend{ReadInput};

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

void Look(const std::string &section, const std::string &key) {
    // Any byte can be a value, so a key is absent only when two different defaults both come back.
    constexpr int16_t def = 12345;
    const std::string text = GetPrivateProfileString(section.c_str(), key.c_str(), "\x01", "ZOVAVODU.INI");
    const std::string other = GetPrivateProfileString(section.c_str(), key.c_str(), "\x02", "ZOVAVODU.INI");
    const uint16_t number = GetPrivateProfileInt(section.c_str(), key.c_str(), def, "ZOVAVODU.INI");
    if (text == "\x01" && other == "\x02") {
        Check(number == def);
        return;
    }
    Check(text.find('\n') == std::string::npos);
    Check(Trimmed(text) == text);
    if (!text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos) {
        Check(number == std::stoul(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetProfileBackend(&inputBackend);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    profileText.assign(reinterpret_cast<const char *>(data), size);
    // The names the library and its driver read, and the first section and key the input holds.
    for (const char *key : {"SoundFont", "SampleRate", "BufferSize", "Polyphony", "Reverb", "Chorus", "Limiter",
                            "SilentOutput", "AvoidDOSmem"}) {
        Look("VudOzaruvSetup", key);
    }
    const size_t open = profileText.find('[');
    const size_t close = profileText.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return 0;
    const std::string section = Trimmed(std::string_view(profileText).substr(open + 1, close - open - 1));
    const size_t equals = profileText.find('=', close);
    if (equals == std::string::npos) return 0;
    const size_t lineStart = profileText.rfind('\n', equals);
    const size_t keyStart = lineStart == std::string::npos || lineStart < close ? close + 1 : lineStart + 1;
    Look(section, Trimmed(std::string_view(profileText).substr(keyStart, equals - keyStart)));
    return 0;
}
