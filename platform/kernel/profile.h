// The profile reader for the library's one INI file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace legacy {

// The integer under [section] key= in the profile file, case-insensitive names; leading
// digits are the value (none: 0); def when the file, section or key is absent.
uint16_t GetPrivateProfileInt(const char *section, const char *key, int16_t def, const char *fileName);

// The text under [section] key= in the profile file, without surrounding blanks; def when the
// file, section or key is absent.
std::string GetPrivateProfileString(const char *section, const char *key, const char *def, const char *fileName);

} // namespace legacy

// The folder that holds the profile: $RERED_CONFIG_DIR, else $XDG_CONFIG_HOME/rered, else
// ~/.config/rered. Empty when none can be named.
std::string ProfileFolder();

struct ProfileBackend {
    // The whole text of the named profile file, or nothing when it cannot be read.
    std::optional<std::string> (*readFile)(const char *fileName);
};

const ProfileBackend &RealProfile();
const ProfileBackend *SetProfileBackend(const ProfileBackend *backend);
