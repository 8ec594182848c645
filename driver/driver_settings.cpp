/*
 * Turns setting texts into a DriverSettings through one table of keys, each with a function that
 * checks the text and stores the result. CheckSetting runs that function on a scratch object to
 * judge a value, while ReadDriverSettings runs it for each key on the host's value or, without
 * one, on the profile's. Both use the same table, so a value passes or fails by the same range
 * either way.
 */
#include "driver/driver_settings.h"

#include <strings.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/profile.h"

using namespace legacy;

namespace {

constexpr const char *profileFile = "ZOVAVODU.INI";
constexpr const char *section = "VudOzaruvSetup";

// Read as text, so that no value wraps at 16 bits as the old integer reader's do.
bool WholeNumber(const std::string &text, long low, long high, long &value) {
    const char *end = text.data() + text.size();
    long parsed = 0;
    // from_chars takes no leading space or plus sign, and stop must reach the end, so "44100 Hz"
    // fails as a whole instead of reading as 44100. On failure value stays as it was.
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool SetNumber(const std::string &text, long low, long high, int &setting) {
    long value = 0;
    if (!WholeNumber(text, low, high, value)) return false;
    setting = static_cast<int>(value);
    return true;
}

bool SetSwitch(const std::string &text, bool &setting) {
    long value = 0;
    if (!WholeNumber(text, 0, 1, value)) return false;
    setting = value != 0;
    return true;
}

struct Key {
    const char *name;
    bool (*apply)(const std::string &text, DriverSettings &settings);
};

const Key keys[] = {
    {"SoundFont",
     [](const std::string &text, DriverSettings &s) {
         // Stored before the check, so empty text overwrites the setting even though the result is
         // false; callers must pass a copy they can drop.
         s.soundFont = text;
         return !text.empty();
     }},
    {"SampleRate", [](const std::string &text, DriverSettings &s) { return SetNumber(text, 8000, highestSampleRate, s.sampleRate); }},
    {"BufferSize", [](const std::string &text, DriverSettings &s) { return SetNumber(text, 64, 8192, s.bufferFrames); }},
    {"Polyphony", [](const std::string &text, DriverSettings &s) { return SetNumber(text, 16, 4096, s.polyphony); }},
    {"Reverb", [](const std::string &text, DriverSettings &s) { return SetSwitch(text, s.reverb); }},
    {"Chorus", [](const std::string &text, DriverSettings &s) { return SetSwitch(text, s.chorus); }},
    {"Gain",
     [](const std::string &text, DriverSettings &s) {
         const char *end = text.data() + text.size();
         float gain = 0.0f;
         const auto [stop, error] = std::from_chars(text.data(), end, gain);
         // The range test is negated so that a NaN, which from_chars can parse from text, fails
         // too.
         if (error != std::errc() || stop != end || !(gain >= 0.0f && gain <= 10.0f)) return false;
         s.gain = gain;
         return true;
     }},
    {"Limiter", [](const std::string &text, DriverSettings &s) { return SetSwitch(text, s.limiter); }},
    {"SilentOutput", [](const std::string &text, DriverSettings &s) { return SetSwitch(text, s.silentOutput); }},
};

const Key *FindKey(const std::string &name) {
    for (const Key &key : keys) {
        if (::strcasecmp(key.name, name.c_str()) == 0) return &key;
    }
    return nullptr;
}

} // namespace

// Ignores case as FindKey does, so "reverb" and "Reverb" share one entry and the lookup by the
// table's spelling finds either.
bool KeyLess::operator()(const std::string &a, const std::string &b) const { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }

SettingCheck CheckSetting(const std::string &key, const std::string &text) {
    const Key *found = FindKey(key);
    if (found == nullptr) return SettingCheck::unknownKey;
    DriverSettings scratch;
    return found->apply(text, scratch) ? SettingCheck::valid : SettingCheck::badValue;
}

DriverSettings ReadDriverSettings(const SettingValues &given) {
    DriverSettings settings;
    // The same switch the library's other audio output takes from the environment.
    const char *sink = std::getenv("RERED_AUDIO_SINK");
    // Set before the loop, so a valid SilentOutput value replaces it.
    settings.silentOutput = sink != nullptr && std::strcmp(sink, "silent") == 0;
    for (const Key &key : keys) {
        const auto value = given.find(key.name);
        // An absent key reads as empty text, which no key takes.
        const std::string text =
            value != given.end() ? value->second : GetPrivateProfileString(section, key.name, "", profileFile);
        // Each key works on a copy that is kept only on success: SampleRate=4000 is refused and
        // leaves 44100 in place, without disturbing the keys already read.
        DriverSettings tried = settings;
        if (key.apply(text, tried)) settings = tried;
    }
    return settings;
}
