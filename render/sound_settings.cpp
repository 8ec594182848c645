/*
 * Passes settings to the synthesizer driver, remembers in given_ the keys it took, and puts the
 * driver's refusals and start errors into words. given_ has to agree with what the driver was
 * told, so Set changes both. ProfileNotes relies on that: it tries profile values out on the
 * driver and must leave alone the keys set here.
 */
#include "render/sound_settings.h"

#include <algorithm>

#include "platform/kernel/profile.h"
#include "render/setting_check.h"

using namespace legacy;

namespace {

constexpr const char *profileSection = "VudOzaruvSetup";
constexpr const char *profileFile = "ZOVAVODU.INI";

// The synthesizer's keys of the profile, as the driver names them.
constexpr const char *profileKeys[] = {"SoundFont", "SampleRate", "BufferSize", "Polyphony", "Reverb",
                                       "Chorus",    "Gain",       "Limiter",    "SilentOutput"};

std::string ProfileValue(const char *key) { return GetPrivateProfileString(profileSection, key, "", profileFile); }

std::string ProfilePath() { return ProfileFolder() + "/" + profileFile; }

} // namespace

bool SoundSettings::Set(const char *key, const char *value, std::string &why) {
    if (key == nullptr) {
        driver_.setting(nullptr, nullptr);
        given_.clear();
        return true;
    }
    const int16_t taken = driver_.setting(key, value);
    if (value == nullptr) {
        std::erase(given_, key);
        return true;
    }
    if (taken != RERED_SETTING_TAKEN) {
        std::string reason;
        why = std::string(key) + "=" + value + ": ";
        // A value that passes the known ranges but was still turned down has no reason from
        // CheckSoundSetting to show.
        why += CheckSoundSetting(key, value, reason) ? "the synthesizer driver refuses it" : reason;
        return false;
    }
    if (!Given(key)) given_.emplace_back(key);
    return true;
}

bool SoundSettings::Given(const std::string &key) const { return std::find(given_.begin(), given_.end(), key) != given_.end(); }

// The driver passes over a profile value it does not take and plays with its default; the
// person who wrote it hears of it here. Asked of the driver itself, then forgotten again.
std::string SoundSettings::ProfileNotes() const {
    std::string notes;
    for (const char *key : profileKeys) {
        const std::string value = ProfileValue(key);
        // A key set here is skipped, since the trial below ends by forgetting the key and would
        // lose that setting.
        if (value.empty() || Given(key)) continue;
        const int16_t taken = driver_.setting(key, value.c_str());
        driver_.setting(key, nullptr);
        if (taken == RERED_SETTING_BAD_VALUE) {
            notes += ProfilePath() + ": " + key + "=" + value + " is not a value the synthesizer takes; it is ignored\n";
        }
    }
    return notes;
}

std::string SoundSettings::StartTrouble() const {
    // The first call asks for the length, the second fills the text; the size passed counts the
    // closing zero that std::string keeps room for.
    std::string text(driver_.openError(nullptr, 0), '\0');
    driver_.openError(text.data(), static_cast<uint32_t>(text.size() + 1));
    const std::string named = ProfileValue("SoundFont");
    // The profile is named only if the driver's words contain its SoundFont value; otherwise the
    // trouble may lie elsewhere.
    if (!text.empty() && !named.empty() && text.find(named) != std::string::npos) text += " (SoundFont in " + ProfilePath() + ")";
    return text;
}
