#include "host/options/sound_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/options/command_line.h"
#include "host/text/printable_text.h"
#include "host/options/render_engine.h"

namespace {

constexpr int highestRate = 192000;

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

std::vector<Option> SoundOptionRows(SoundOptions &o) {
    const auto gain = [&o](const char *value, std::string &why) { return TakeGain(value, why, o); };
    const char *gainHelp = "loudness as a factor on the synthesizer's normal level, 0 to 10 (default 1; 0.5 is 6 dB "
                           "quieter, 2 is 6 dB louder)";
    return {
        {'F', "soundfont", "FILE",
         "the SoundFont (.sf2 or .sf3) to play with (default: SoundFont in ZOVAVODU.INI, else the synthesizer's own "
         "default, else a General MIDI SoundFont where the system keeps one)",
         [&o](const char *value, std::string &why) {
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

bool ApplySoundOptions(const SoundOptions &options, rered_renderer *renderer, const char *command, std::string &why) {
    rered_render_set(renderer, nullptr, nullptr); // nothing left from an earlier song of this process
    for (const auto &[key, value] : options.settings) {
        if (rered_render_set(renderer, key.c_str(), value.c_str()) != RERED_RENDER_OK) {
            why = rered_render_error(renderer);
            return false;
        }
    }
    const std::string notes = EngineText([&](char *dest, uint32_t size) { return rered_render_profile_notes(renderer, dest, size); });
    for (size_t line = 0, end = 0; line < notes.size(); line = end + 1) {
        end = notes.find('\n', line);
        if (end == std::string::npos) end = notes.size();
        std::fprintf(stderr, "rered %s: %s\n", command, PrintableText(notes.substr(line, end - line)).c_str());
    }
    return true;
}

std::string SynthesizerTrouble(const rered_renderer *renderer) {
    std::string text = EngineText([&](char *dest, uint32_t size) { return rered_render_start_trouble(renderer, dest, size); });
    if (text.empty()) return "the synthesizer cannot start";
    if (text.rfind("no SoundFont", 0) == 0) text += ", or with --soundfont FILE";
    return PrintableText(text);
}
