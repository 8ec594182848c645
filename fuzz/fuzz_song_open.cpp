// Arbitrary bytes as a music file: open it, close it. Covers the shape detection, the chunk
// walk, the structure check, the length walk, the reset and the fallback's file probe.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <rered/rered.h>

namespace {
std::string songPath;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A profile folder of our own, and no sound from the fallback. The conventional-memory
    // reservation does not depend on the input and costs more than the rest of an open under
    // the sanitizers, so it is switched off.
    char folder[] = "/tmp/rered-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    ::setenv("RERED_CONFIG_DIR", folder, 1);
    const std::string profile = std::string(folder) + "/ZOVAVODU.INI";
    const int ini = ::open(profile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char setting[] = "[VudOzaruvSetup]\nAvoidDOSmem=0\n";
    if (ini < 0 || ::write(ini, setting, sizeof setting - 1) != static_cast<ssize_t>(sizeof setting - 1)) std::abort();
    ::close(ini);
    ::setenv("RERED_AUDIO_SINK", "silent", 1);
    songPath = std::string(folder) + "/song";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int fd = ::open(songPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    uint32_t length = 0;
    const int16_t result = SQPOPEN(songPath.c_str(), &length);
    if (result >= 0 && SQPCLOSE() != 0) std::abort(); // an opened song must close
    if (result < 0 && GETSONGWORK() != nullptr) std::abort(); // a refusal holds no song
    return 0;
}
