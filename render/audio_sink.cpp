/*
 * Gathers libsndfile's writes into blocks for a descriptor and tracks the encoder's position apart
 * from what has gone out. Calls routes the library's callbacks to the private methods; Write fills
 * held_, and Flush passes it to WriteOut. Held bytes belong just before position_, so Seek and
 * Read flush before they touch the descriptor. The first error sticks in error_ and stops further
 * writing.
 */
#include "render/audio_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A reader of a pipe that probes the stream sees a whole header in the first block.
constexpr size_t blockBytes = 256 * 1024;

AudioSink &Of(void *user) { return *static_cast<AudioSink *>(user); }

} // namespace

AudioSink::AudioSink(int fd) : fd_(fd), seekable_(::lseek(fd, 0, SEEK_CUR) >= 0) { held_.reserve(blockBytes); }

AudioSink::~AudioSink() { Finish(); }

SF_VIRTUAL_IO AudioSink::Calls() {
    SF_VIRTUAL_IO calls{};
    calls.get_filelen = [](void *user) { return Of(user).Length(); };
    calls.seek = [](sf_count_t offset, int whence, void *user) { return Of(user).Seek(offset, whence); };
    calls.read = [](void *into, sf_count_t count, void *user) { return Of(user).Read(into, count); };
    calls.write = [](const void *bytes, sf_count_t count, void *user) { return Of(user).Write(bytes, count); };
    calls.tell = [](void *user) { return Of(user).position_; };
    return calls;
}

std::string AudioSink::Error() const { return error_ != 0 ? std::strerror(error_) : ""; }

bool AudioSink::Finish() {
    if (fd_ < 0) return !Failed();
    Flush();
    // close can report a delayed write error, so it counts as a failure, but an earlier error is
    // kept.
    if (fd_ != STDOUT_FILENO && ::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    return !Failed();
}

sf_count_t AudioSink::Length() { return std::max(end_, position_); }

sf_count_t AudioSink::Seek(sf_count_t offset, int whence) {
    const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? position_ + offset : Length() + offset;
    if (target < 0) return -1;
    // Seeking to the current place returns early, so a mere position query does not break up the
    // held block.
    if (target == position_) return position_;
    if (seekable_) {
        if (!Flush()) return -1;
        if (::lseek(fd_, target, SEEK_SET) < 0) {
            error_ = errno;
            return -1;
        }
    }
    position_ = target;
    return position_;
}

sf_count_t AudioSink::Read(void *into, sf_count_t count) {
    if (!seekable_ || !Flush()) return 0;
    const ssize_t got = ::read(fd_, into, static_cast<size_t>(count));
    if (got <= 0) return 0;
    position_ += got;
    return got;
}

sf_count_t AudioSink::Write(const void *bytes, sf_count_t count) {
    if (Failed()) return 0;
    // With 1000 bytes streamed into a pipe, a seek to 0 and a 44-byte write just move position_ to
    // 44; output resumes once a seek brings it back to 1000.
    if (!seekable_ && position_ != end_) {
        position_ += count; // going back on a pipe: left out
        return count;
    }
    const auto *from = static_cast<const char *>(bytes);
    const auto size = static_cast<size_t>(count);
    if (held_.size() + size > blockBytes && !Flush()) return 0;
    // Nothing is held any more when a block this large gets here, so writing it directly keeps the
    // byte order.
    if (size >= blockBytes) {
        if (!WriteOut(from, size)) return 0;
    } else {
        held_.insert(held_.end(), from, from + size);
    }
    position_ += count;
    end_ = std::max(end_, position_);
    return count;
}

bool AudioSink::Flush() {
    if (held_.empty() || Failed()) return !Failed();
    const bool written = WriteOut(held_.data(), held_.size());
    held_.clear();
    return written;
}

bool AudioSink::WriteOut(const char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t wrote = ::write(fd_, bytes, count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in and the loop cannot spin.
            error_ = wrote < 0 ? errno : EIO;
            return false;
        }
        bytes += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}
