// The real profile: the file in the folder of this user's configuration.
#include "platform/kernel/profile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An empty file still yields an empty text rather than nullopt: copying no characters marks only
// the output stream as failed. Binary mode passes carriage returns through unchanged.
std::optional<std::string> RealReadFile(const char *fileName) {
    const std::string folder = ProfileFolder();
    if (folder.empty() || fileName == nullptr) return std::nullopt;
    std::ifstream in(folder + "/" + fileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const ProfileBackend realBackend{RealReadFile};

} // namespace

// A variable set to an empty string counts as unset and the search moves on. RERED_CONFIG_DIR is
// used as it stands, while the other two get a subfolder appended.
std::string ProfileFolder() {
    if (const char *dir = std::getenv("RERED_CONFIG_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/rered";
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home) + "/.config/rered";
    return {};
}

const ProfileBackend &RealProfile() { return realBackend; }
