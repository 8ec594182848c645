/*
 * Turns command-line sound options into key and value texts and hands them to the synthesizer
 * driver. The rows from SoundOptionRows check a value when it is parsed and store it through Set
 * in one shared SoundOptions; ApplySoundOptions later clears the driver, reports rejected profile
 * values and passes the stored settings on. The driver applies settings to later opens, so
 * ApplySoundOptions has to run before the synthesizer is opened. When that open fails,
 * SynthesizerTrouble words the reason.
 */
#include "host/sound_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/command_line.h"
#include "host/printable_text.h"
#include "platform/kernel/profile.h"

using namespace legacy;

namespace {

// The rate option's help and error text spell this limit out in digits, so all three change
// together.
constexpr int highestRate = 192000;

// The row keeps the bare key pointer, so key must live as long as the row, as a literal does. The
// words on and off are stored as 1 and 0.
Option Switch(const char *name, const char *key, const char *help, SoundOptions &options) {
    return {0, name, "on|off", help, [&options, key](const char *value, std::string &why) {
                const bool on = std::strcmp(value, "on") == 0;
                if (!on && std::strcmp(value, "off") != 0) {
                    why = "needs on or off";
                    return false;
                }
                options.Set(key, on ? "1" : "0");
                return true;
            }};
}

bool TakeGain(const char *value, std::string &why, SoundOptions &options) {
    const char *end = value + std::strlen(value);
    float gain = 0.0f;
    const auto [stop, error] = std::from_chars(value, end, gain);
    // The whole text must be used up, so 0.5x fails. The range test is negated as a whole because
    // from_chars also reads nan, which fails both comparisons and is thus refused.
    if (error != std::errc() || stop != end || !(gain >= 0.0f && gain <= 10.0f)) {
        why = "needs a factor from 0 to 10 (1 is the normal level)";
        return false;
    }
    options.Set("Gain", value);
    return true;
}

} // namespace

void SoundOptions::Set(const char *key, std::string value) {
    for (auto &setting : settings) {
        if (setting.first == key) {
            setting.second = std::move(value);
            return;
        }
    }
    settings.emplace_back(key, std::move(value));
}

// The returned rows hold references to o and write into it when values are parsed, so o must
// outlive them.
std::vector<Option> SoundOptionRows(SoundOptions &o) {
    const auto gain = [&o](const char *value, std::string &why) { return TakeGain(value, why, o); };
    const char *gainHelp = "loudness as a factor on the synthesizer's normal level, 0 to 10 (default 1; 0.5 is 6 dB "
                           "quieter, 2 is 6 dB louder)";
    return {
        {'F', "soundfont", "FILE",
         "the SoundFont (.sf2 or .sf3) to play with (default: SoundFont in ZOVAVODU.INI, else the synthesizer's own "
         "default, else a General MIDI SoundFont where the system keeps one)",
         [&o](const char *value, std::string &why) {
             // stat follows links, so a link to a regular file is accepted, while a folder or a
             // device is not.
             struct stat status {};
             if (::stat(value, &status) != 0) {
                 why = std::strerror(errno);
                 return false;
             }
             if (!S_ISREG(status.st_mode)) {
                 why = "not a regular file";
                 return false;
             }
             o.Set("SoundFont", value);
             return true;
         }},
        {0, "gain", "G", gainHelp, gain},
        {0, "volume", "G", "the same as --gain", gain},
        Switch("reverb", "Reverb", "the synthesizer's reverb (default: Reverb in ZOVAVODU.INI, else on)", o),
        Switch("chorus", "Chorus", "the synthesizer's chorus (default: Chorus in ZOVAVODU.INI, else on)", o),
        {0, "polyphony", "N", "voices that may sound at once, 16 to 4096 (default: Polyphony in ZOVAVODU.INI, else 256)",
         [&o](const char *value, std::string &why) {
             long voices = 0;
             if (!ParseNumber(value, 16, 4096, voices)) {
                 why = "needs a whole number from 16 to 4096";
                 return false;
             }
             o.Set("Polyphony", std::to_string(voices));
             return true;
         }},
        {0, "rate", "HZ",
         "sample rate, 8000 to 192000; above 96000 the synthesizer's sound is converted up (default: SampleRate in "
         "ZOVAVODU.INI, else 44100)",
         [&o](const char *value, std::string &why) {
             long rate = 0;
             if (!ParseNumber(value, 8000, highestRate, rate)) {
                 why = "needs a whole number from 8000 to 192000";
                 return false;
             }
             o.Set("SampleRate", std::to_string(rate));
             o.rate = static_cast<int>(rate);
             return true;
         }},
    };
}

namespace {

constexpr const char *profileSection = "VudOzaruvSetup";
constexpr const char *profileFile = "ZOVAVODU.INI";

// The synthesizer's keys of the profile, as the driver names them.
constexpr const char *profileKeys[] = {"SoundFont", "SampleRate", "BufferSize", "Polyphony", "Reverb",
                                       "Chorus",    "Gain",       "Limiter",    "SilentOutput"};

std::string ProfileValue(const char *key) {
    return GetPrivateProfileString(profileSection, key, "", profileFile);
}

std::string ProfilePath() { return ProfileFolder() + "/" + profileFile; }

// The driver passes over a profile value it does not take and plays with its default; the
// person who wrote it hears of it here. Asked of the driver itself, then forgotten again.
void SayProfileValuesIgnored(const SoundOptions &options, const HostedDriver &driver, const char *command) {
    for (const char *key : profileKeys) {
        const std::string value = ProfileValue(key);
        const bool overridden = std::any_of(options.settings.begin(), options.settings.end(),
                                            [key](const auto &setting) { return setting.first == key; });
        if (value.empty() || overridden) continue;
        // A value that is taken would stay in the driver, so the key is cleared straight after and
        // the profile counts again at the open. An unknown key gives another code and is not
        // reported.
        const int16_t taken = driver.setting(key, value.c_str());
        driver.setting(key, nullptr);
        if (taken == RERED_SETTING_BAD_VALUE) {
            std::fprintf(stderr, "rered %s: %s: %s=%s is not a value the synthesizer takes; it is ignored\n", command,
                         PrintableText(ProfilePath()).c_str(), key, PrintableText(value).c_str());
        }
    }
}

} // namespace

bool ApplySoundOptions(const SoundOptions &options, const HostedDriver &driver, const char *command, std::string &why) {
    driver.setting(nullptr, nullptr); // nothing left from an earlier song of this process
    SayProfileValuesIgnored(options, driver, command);
    for (const auto &[key, value] : options.settings) {
        // Stops at the first setting the driver does not take, unknown keys included; those before
        // it stay stored until the next call clears them.
        if (driver.setting(key.c_str(), value.c_str()) != RERED_SETTING_TAKEN) {
            why = "the synthesizer driver refuses " + key + "=" + value;
            return false;
        }
    }
    return true;
}

std::string SynthesizerTrouble(const HostedDriver &driver) {
    // The first call, with no room, gives the length and the second fills the text. The extra byte
    // in the size is for the terminator, which lands on the string's own closing null.
    std::string text(driver.openError(nullptr, 0), '\0');
    driver.openError(text.data(), static_cast<uint32_t>(text.size() + 1));
    if (text.empty()) return "the synthesizer cannot start";
    if (text.rfind("no SoundFont", 0) == 0) text += ", or with --soundfont FILE";
    const std::string named = ProfileValue("SoundFont");
    // When the message contains the SoundFont named in the profile, the profile's path is added to
    // show where the name came from.
    if (!named.empty() && text.find(named) != std::string::npos) text += " (SoundFont in " + ProfilePath() + ")";
    return PrintableText(text);
}
