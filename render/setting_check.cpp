/*
 * Tests one key and its text value against two tables of rules. Each rule pairs a key with a
 * function that returns true, or false with the reason in why. CheckRenderValue looks through the
 * render job's keys first and passes what it does not find to CheckSoundSetting, which refuses an
 * unknown key. why is written only on refusal, so after a true it still holds what the caller put
 * there.
 */
#include "render/setting_check.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// The whole text must be the number: "44100Hz" stops short of the end, and empty text, a leading
// space or plus sign and a value too large for long are errors of from_chars.
bool WholeNumber(const std::string &text, long low, long high) {
    const char *end = text.data() + text.size();
    long value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value >= low && value <= high;
}

std::string WholeNumberWords(long low, long high) {
    return "needs a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

bool CheckWhole(const std::string &value, long low, long high, std::string &why) {
    if (WholeNumber(value, low, high)) return true;
    why = WholeNumberWords(low, high);
    return false;
}

bool CheckSwitch(const std::string &value, std::string &why) {
    if (value == "0" || value == "1") return true;
    why = "needs on or off";
    return false;
}

// The range test also turns away "inf" and "nan", which from_chars reads as floats: no comparison
// with nan is true.
bool CheckGain(const std::string &value, std::string &why) {
    const char *end = value.data() + value.size();
    float gain = 0.0f;
    const auto [stop, error] = std::from_chars(value.data(), end, gain);
    if (error == std::errc() && stop == end && gain >= 0.0f && gain <= 10.0f) return true;
    why = "needs a factor from 0 to 10 (1 is the normal level)";
    return false;
}

// stat follows a symbolic link, so a link to a regular file passes; the content is not looked at.
bool CheckSoundFont(const std::string &value, std::string &why) {
    struct stat status {};
    if (::stat(value.c_str(), &status) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = "not a regular file";
        return false;
    }
    return true;
}

struct SettingRule {
    const char *key;
    bool (*check)(const std::string &value, std::string &why);
};

const SettingRule rules[] = {
    {"SoundFont", CheckSoundFont},
    {"SampleRate", [](const std::string &v, std::string &why) { return CheckWhole(v, 8000, 192000, why); }},
    {"BufferSize", [](const std::string &v, std::string &why) { return CheckWhole(v, 64, 8192, why); }},
    {"Polyphony", [](const std::string &v, std::string &why) { return CheckWhole(v, 16, 4096, why); }},
    {"Reverb", CheckSwitch},
    {"Chorus", CheckSwitch},
    {"Gain", CheckGain},
    {"Limiter", CheckSwitch},
    {"SilentOutput", CheckSwitch},
};

// Kept apart from rules, so that CheckSoundSetting refuses these keys and only CheckRenderValue
// takes them.
const SettingRule jobRules[] = {
    {"TailMs", [](const std::string &v, std::string &why) { return CheckWhole(v, 0, 10000, why); }},
    {"MaxLengthS", [](const std::string &v, std::string &why) { return CheckWhole(v, 1, 24 * 3600, why); }},
};

} // namespace

bool CheckRenderValue(const std::string &key, const std::string &value, std::string &why) {
    for (const SettingRule &rule : jobRules) {
        if (::strcasecmp(rule.key, key.c_str()) == 0) return rule.check(value, why);
    }
    return CheckSoundSetting(key, value, why);
}

bool CheckSoundSetting(const std::string &key, const std::string &value, std::string &why) {
    for (const SettingRule &rule : rules) {
        if (::strcasecmp(rule.key, key.c_str()) == 0) return rule.check(value, why);
    }
    why = "is no sound setting";
    return false;
}
