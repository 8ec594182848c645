/*
 * Collects the synthesizer's settings from the command line and hands them to the driver. The rows
 * of SoundOptionRows turn a word into text, have the engine check it through TakeSetting and store
 * it in SoundOptions under the driver's key; ApplySoundOptions later gives the stored pairs to a
 * renderer. The check takes no renderer, so a bad value is refused while the command line is still
 * being read. The rows keep references to the options they fill, which must outlive them.
 */
#include "host/options/sound_options.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "host/options/command_line.h"
#include "host/text/printable_text.h"
#include "host/options/render_engine.h"

namespace {

// The engine says which values a setting takes and why it refuses one; the options only turn
// the command line's words into the profile's text form.
bool TakeSetting(const char *key, std::string value, std::string &why, SoundOptions &options) {
    char reason[256];
    if (rered_render_check_setting(key, value.c_str(), reason, sizeof reason) != RERED_RENDER_OK) {
        why = reason;
        return false;
    }
    options.Set(key, std::move(value));
    return true;
}

// A whole number as a command line may write it ("+32" too) in the profile's form; anything
// else as given, for the engine to refuse.
std::string WholeText(const char *value) {
    long number = 0;
    // '+32' becomes '32', while 'abc' comes back as it was, so the refusal is worded by the engine
    // and not here.
    return ParseNumber(value, LONG_MIN, LONG_MAX, number) ? std::to_string(number) : std::string(value);
}

Option Switch(const char *name, const char *key, const char *help, SoundOptions &options) {
    return {0, name, "on|off", help, [&options, key](const char *value, std::string &why) {
                // The comparison is exact, so 'ON' is not taken for 'on'. The key is kept as a
                // pointer and must stay valid as long as the row; the callers pass literals.
                const bool on = std::strcmp(value, "on") == 0;
                const bool off = std::strcmp(value, "off") == 0;
                return TakeSetting(key, on ? "1" : off ? "0" : "", why, options);
            }};
}

} // namespace

Option JobValueOption(const char *longName, const char *valueName, const char *help, const char *key, uint32_t &target) {
    return {0, longName, valueName, help, [key, &target](const char *value, std::string &why) {
                const std::string text = WholeText(value);
                char reason[256];
                if (rered_render_check_setting(key, text.c_str(), reason, sizeof reason) != RERED_RENDER_OK) {
                    why = reason;
                    return false;
                }
                // Runs only after the engine's check, because std::stoul throws on text that holds
                // no number. A key passed here must therefore accept nothing but whole numbers
                // that fit in 32 bits.
                target = static_cast<uint32_t>(std::stoul(text));
                return true;
            }};
}

void SoundOptions::Set(const char *key, std::string value) {
    // Replacing in place keeps one entry for a key: '--gain 2 --volume 0.5' leaves the single pair
    // Gain, 0.5, and the driver is not given the older value first.
    for (auto &setting : settings) {
        if (setting.first == key) {
            setting.second = std::move(value);
            return;
        }
    }
    settings.emplace_back(key, std::move(value));
}

std::vector<Option> SoundOptionRows(SoundOptions &o) {
    // Shared by --gain and --volume, so both write the same key and the later one counts. The text
    // is not passed through WholeText, as a gain may have a fraction.
    const auto gain = [&o](const char *value, std::string &why) { return TakeSetting("Gain", value, why, o); };
    const char *gainHelp = "loudness as a factor on the synthesizer's normal level, 0 to 10 (default 1; 0.5 is 6 dB "
                           "quieter, 2 is 6 dB louder)";
    return {
        {'F', "soundfont", "FILE",
         "the SoundFont (.sf2 or .sf3) to play with (default: SoundFont in ZOVAVODU.INI, else the synthesizer's own "
         "default, else a General MIDI SoundFont where the system keeps one)",
         [&o](const char *value, std::string &why) { return TakeSetting("SoundFont", value, why, o); }},
        {0, "gain", "G", gainHelp, gain},
        {0, "volume", "G", "the same as --gain", gain},
        Switch("reverb", "Reverb", "the synthesizer's reverb (default: Reverb in ZOVAVODU.INI, else on)", o),
        Switch("chorus", "Chorus", "the synthesizer's chorus (default: Chorus in ZOVAVODU.INI, else on)", o),
        {0, "polyphony", "N", "voices that may sound at once, 16 to 4096 (default: Polyphony in ZOVAVODU.INI, else 256)",
         [&o](const char *value, std::string &why) { return TakeSetting("Polyphony", WholeText(value), why, o); }},
        {0, "rate", "HZ",
         "sample rate, 8000 to 192000; above 96000 the synthesizer's sound is converted up (default: SampleRate in "
         "ZOVAVODU.INI, else 44100)",
         [&o](const char *value, std::string &why) {
             // The rate is kept twice, as text for the driver and as a number for the caller:
             // '+48000' is stored as '48000' and as 48000. The number is read after the check,
             // since std::stoi throws on other text.
             const std::string rate = WholeText(value);
             if (!TakeSetting("SampleRate", rate, why, o)) return false;
             o.rate = std::stoi(rate);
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
    // Takes the notes line by line. For 'a' and 'b' parted by a newline, line is 0 and then 2; a
    // newline at the very end adds no empty line, because line then equals the size. Notes are
    // only reported and do not make the call fail.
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
    // Searching backwards from position 0 can match only at the start, so the hint is added just
    // when the driver's text begins with these words.
    if (text.rfind("no SoundFont", 0) == 0) text += ", or with --soundfont FILE";
    return PrintableText(text);
}
