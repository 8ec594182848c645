// The real files: POSIX descriptors, regular files only.
#include "platform/kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace legacy;

namespace {

HFILE RealOpen(const char *path, int mode) {
    if (path == nullptr || mode != OF_READ) return HFILE_ERROR;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return HFILE_ERROR;
    struct stat info {};
    // The check is made on the open descriptor, not the path, so the file tested is the very one
    // returned.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return HFILE_ERROR;
    }
    return fd;
}

uint32_t RealSeek(HFILE file, uint32_t offset, int origin) {
    off_t distance = 0;
    int whence = SEEK_SET;
    switch (origin) {
    case FILE_BEGIN: distance = static_cast<off_t>(offset); break;
    // The cast brings the sign back before widening: 0xFFFFFFFC becomes -4, four bytes back. From
    // FILE_BEGIN the offset stays unsigned.
    case FILE_CURRENT: distance = static_cast<int32_t>(offset); whence = SEEK_CUR; break;
    case FILE_END: distance = static_cast<int32_t>(offset); whence = SEEK_END; break;
    default: return FILE_POSITION_ERROR;
    }
    const off_t position = ::lseek(file, distance, whence);
    // 0xFFFFFFFF itself is the error value, so the last position that can be reported is
    // 0xFFFFFFFE.
    if (position < 0 || position >= static_cast<off_t>(FILE_POSITION_ERROR)) return FILE_POSITION_ERROR;
    return static_cast<uint32_t>(position);
}

uint32_t RealRead(HFILE file, void *buffer, uint32_t count) {
    auto *out = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    // One read may return less than was asked for, so the loop goes on until the count is met or
    // the file ends. A count of 0 returns 0 without touching the descriptor.
    while (done < count) {
        const ssize_t got = ::read(file, out + done, count - done);
        if (got < 0) {
            // A signal came before any byte was moved; the same read is tried again.
            if (errno == EINTR) continue;
            // An error discards the count of bytes already placed in the buffer.
            return FILE_READ_ERROR;
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

HFILE RealClose(HFILE file) { return ::close(file) == 0 ? 0 : HFILE_ERROR; }

const FileBackend realBackend{RealOpen, RealSeek, RealRead, RealClose};

} // namespace

const FileBackend &RealFiles() { return realBackend; }
