// Where an audio file's bytes go: a file or a pipe, written in large blocks. A pipe cannot go
// back, so what a writer puts before the end already streamed (a header it would finish last)
// is left out, and the stream stays as a reader of a pipe expects it.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>
#include <vector>

class AudioSink {
public:
    // Takes fd; closes it at Finish unless it is standard output.
    explicit AudioSink(int fd);
    ~AudioSink();
    AudioSink(const AudioSink &) = delete;
    AudioSink &operator=(const AudioSink &) = delete;

    // The calls libsndfile writes through, with this sink as their user data.
    static SF_VIRTUAL_IO Calls();

    // Writes what is held and closes; false when any write failed.
    bool Finish();
    bool Failed() const { return error_ != 0; }
    // The operating system's reason for the first failed write; empty when none failed.
    std::string Error() const;
    int ErrorNumber() const { return error_; }

private:
    sf_count_t Length();
    sf_count_t Seek(sf_count_t offset, int whence);
    sf_count_t Read(void *into, sf_count_t count);
    sf_count_t Write(const void *bytes, sf_count_t count);
    bool Flush();
    bool WriteOut(const char *bytes, size_t count);

    int fd_;
    bool seekable_;
    std::vector<char> held_;
    sf_count_t position_ = 0; // where the next byte goes, as the writer sees it
    sf_count_t end_ = 0;      // bytes streamed so far
    int error_ = 0;
};
