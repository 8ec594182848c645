#include "driver/driver_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

namespace {

constexpr const char *profileFile = "ZOVAVODU.INI";
constexpr const char *section = "VudOzaruvSetup";

int ReadInRange(const char *key, int def, int low, int high) {
    // The reader gives 16-bit words; -1 marks "absent" since no valid value is that large.
    const uint16_t raw = GetPrivateProfileInt(section, key, -1, profileFile);
    if (raw == 0xFFFF || raw < low || raw > high) return def;
    return raw;
}

bool ReadSwitch(const char *key, bool def) {
    const uint16_t raw = GetPrivateProfileInt(section, key, def ? 1 : 0, profileFile);
    return raw != 0;
}

} // namespace

std::string DefaultSoundFont() {
    const char *systemDefault = "/usr/share/sounds/sf2/default-GM.sf2";
    if (::access(systemDefault, R_OK) == 0) return systemDefault;
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

DriverSettings ReadDriverSettings() {
    DriverSettings settings;
    settings.soundFont = GetPrivateProfileString(section, "SoundFont", "", profileFile);
    if (settings.soundFont.empty()) settings.soundFont = DefaultSoundFont();
    settings.sampleRate = ReadInRange("SampleRate", settings.sampleRate, 8000, 96000);
    settings.bufferFrames = ReadInRange("BufferSize", settings.bufferFrames, 64, 8192);
    settings.polyphony = ReadInRange("Polyphony", settings.polyphony, 16, 4096);
    settings.reverb = ReadSwitch("Reverb", settings.reverb);
    settings.chorus = ReadSwitch("Chorus", settings.chorus);
    // The same switch the library's other audio output takes from the environment.
    const char *sink = std::getenv("RERED_AUDIO_SINK");
    settings.silentOutput = ReadSwitch("SilentOutput", sink != nullptr && std::strcmp(sink, "silent") == 0);
    return settings;
}
