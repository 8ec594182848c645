// The wave-audio device's file through a POSIX descriptor.
#include "platform/media/wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

using namespace legacy;

namespace {

bool IsMidiFile(int fd) {
    unsigned char head[12] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (got >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
    return got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

} // namespace

MCIERROR OpenWaveFile(const std::string &path, bool refuseMidi, SNDFILE *&file, SF_INFO &info) {
    // O_NONBLOCK: a FIFO must not wait for a writer; only regular files are taken.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return MCIERR_FILE_NOT_FOUND;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return MCIERR_INVALID_FILE;
    }
    if (refuseMidi && IsMidiFile(fd)) {
        ::close(fd);
        return MCIERR_DEVICE_NOT_INSTALLED;
    }
    info = SF_INFO{};
    file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    return file != nullptr ? 0 : MCIERR_INVALID_FILE; // on failure libsndfile closed the descriptor
}
