/*
 * Looks at a song's path in two independent ways. CheckSongFile asks about the path by name and
 * gives the first reason against it in words; ReadSongBytes opens the file, checks what it opened
 * and returns the bytes without a reason. Descriptor owns the open file, so each return closes it.
 */
#include "render/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same number twice, by then perhaps another file's.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool CheckSongFile(const std::string &path, std::string &why) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        why = "is a directory";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "is a device, not a regular file" : "not a regular file";
        return false;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (status.st_size == 0) {
        why = "the file is empty";
        return false;
    }
    return true;
}

std::vector<uint8_t> ReadSongBytes(const std::string &path) {
    std::vector<uint8_t> bytes;
    // Opened without blocking, and checked as opened: the file may have been swapped for a FIFO.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > songFileReadLimit)
        return bytes;
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t got = 0;
    // read may give fewer bytes than asked for, so the loop goes on from got; an interrupted call
    // is repeated, while the end of the file or another error keeps what came so far.
    while (got < bytes.size()) {
        const ssize_t count = ::read(file.Get(), bytes.data() + got, bytes.size() - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<size_t>(count);
    }
    bytes.resize(got);
    return bytes;
}
