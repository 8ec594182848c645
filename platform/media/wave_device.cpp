/*
 * Plays an audio file, decoded by libsndfile, to an audio sink on a thread that belongs to the
 * device. The opener checks the device type and the file's header before it builds the device,
 * which then owns the file handle. Host calls change only the mode, position, end and generation,
 * under one mutex, and leave the file and the sink to the thread. The thread copies that state
 * under the lock, decodes and writes one chunk without it, then locks again to publish the new
 * position.
 */
#include "platform/media/wave_device.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/audio_sink.h"
#include "platform/media/mci_command_parser.h"
#include "platform/media/wave_file.h"

using namespace legacy;

namespace {

enum class PlayMode { Stopped, Playing, Paused };

constexpr int MAX_SAMPLE_RATE = 1'000'000;

class WaveDevice final : public MciDevice {
public:
    // A chunk is a hundredth of a second: 441 frames at 44100 Hz. Below 100 Hz the division gives
    // 0, which Run would take for the end of the play, hence the minimum of 1.
    WaveDevice(SNDFILE *file, const SF_INFO &info)
        : file_(file), frames_(info.frames), rate_(info.samplerate), channels_(info.channels),
          chunk_(std::max<int64_t>(1, info.samplerate / 100)), sink_(OpenAudioSink(rate_, channels_)),
          thread_([this] { Run(); }) {}

    // The flag is set under the mutex so that the thread cannot miss it between its test and its
    // wait. The join comes before the sink and the file go, because the thread uses both without
    // the lock.
    ~WaveDevice() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
        sink_.reset();
        sf_close(file_);
    }

    uint32_t LengthMs() override { return FrameToMs(frames_); }

    uint32_t PositionMs() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return FrameToMs(position_);
    }

    const char *Mode() override {
        std::lock_guard<std::mutex> guard(mutex_);
        switch (mode_) {
        case PlayMode::Playing: return "playing";
        case PlayMode::Paused: return "paused";
        case PlayMode::Stopped: break;
        }
        return "stopped";
    }

    // Without a start it plays from the current position, so a play repeated at the end finds no
    // frames left and stops again.
    MCIERROR Play(std::optional<uint32_t> fromMs, std::optional<uint32_t> toMs) override {
        const uint32_t length = LengthMs();
        if ((fromMs && *fromMs > length) || (toMs && *toMs > length)) return MCIERR_OUTOFRANGE;
        std::lock_guard<std::mutex> guard(mutex_);
        const int64_t start = fromMs ? MsToFrame(*fromMs) : position_;
        const int64_t stop = toMs ? MsToFrame(*toMs) : frames_;
        if (stop < start) return MCIERR_OUTOFRANGE;
        // The thread reads the end afresh for each chunk, so a new one takes effect in the middle
        // of a play.
        end_ = stop;
        // Playing on from where it is needs no restart of the flow.
        if (mode_ == PlayMode::Playing && !fromMs) return 0;
        position_ = start;
        Change(PlayMode::Playing);
        return 0;
    }

    MCIERROR Stop() override {
        std::lock_guard<std::mutex> guard(mutex_);
        Change(PlayMode::Stopped);
        return 0;
    }

    MCIERROR Pause() override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (mode_ == PlayMode::Playing) Change(PlayMode::Paused);
        return 0;
    }

    MCIERROR Resume() override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (mode_ == PlayMode::Paused) Change(PlayMode::Playing);
        return 0;
    }

    MCIERROR Seek(uint32_t ms, bool toEnd) override {
        if (!toEnd && ms > LengthMs()) return MCIERR_OUTOFRANGE;
        std::lock_guard<std::mutex> guard(mutex_);
        position_ = toEnd ? frames_ : MsToFrame(ms);
        Change(PlayMode::Stopped);
        return 0;
    }

    MCIERROR Tempo(uint32_t &) override { return MCIERR_UNSUPPORTED_FUNCTION; }
    MCIERROR SetTempo(uint32_t) override { return MCIERR_UNSUPPORTED_FUNCTION; }

private:
    uint32_t FrameToMs(int64_t frame) const {
        // Testing whole seconds first also keeps the multiplication below from overflowing. The
        // minimum then covers the last partial second: 4294967.5 s would be 4294967500 ms, just
        // over the limit.
        if (frame / rate_ > UINT32_MAX / 1000) return UINT32_MAX; // a header may claim anything
        return static_cast<uint32_t>(std::min<int64_t>(frame * 1000 / rate_, UINT32_MAX));
    }
    // Rounded up, so that the position read back is the time asked for.
    int64_t MsToFrame(uint32_t ms) const {
        // At 44100 Hz, 1 ms becomes 45 frames, which reads back as 1 ms; 44 frames would read back
        // as 0.
        return std::min<int64_t>(frames_, (static_cast<int64_t>(ms) * rate_ + 999) / 1000);
    }

    // Every change by the host starts a new generation: a chunk that was in flight across it
    // does not move the position.
    void Change(PlayMode mode) {
        // Callers hold the mutex.
        mode_ = mode;
        ++generation_;
        wake_.notify_all();
    }

    // The buffer is zeroed first, so a failed seek or short read leaves silence. Consecutive
    // chunks need no seek; a file position of -1 matches no frame and forces one.
    void Decode(int64_t from, int64_t count) {
        buffer_.assign(static_cast<size_t>(count * channels_), 0.0f);
        if (filePosition_ != from) {
            filePosition_ = sf_seek(file_, from, SEEK_SET) == from ? from : -1;
            if (filePosition_ < 0) return;
        }
        const sf_count_t got = sf_readf_float(file_, buffer_.data(), count);
        // A damaged stretch plays as silence; the next read seeks afresh.
        filePosition_ = got == count ? from + count : -1;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        bool flowing = false;
        uint64_t flowGeneration = 0;
        while (!quit_) {
            if (mode_ != PlayMode::Playing) {
                if (flowing) {
                    lock.unlock();
                    sink_->Halt();
                    flowing = false;
                    // The host may have changed the mode while the lock was off, so the loop tests
                    // again before it waits; that wake-up would otherwise be lost.
                    lock.lock();
                    continue;
                }
                wake_.wait(lock);
                continue;
            }
            const uint64_t generation = generation_;
            const int64_t from = position_;
            // The last chunk is cut at the end: 1000 frames at 44100 Hz go out as 441, 441 and
            // 118.
            const int64_t count = std::min(chunk_, end_ - from);
            lock.unlock();
            if (count <= 0) {
                if (flowing) sink_->Drain();
                flowing = false;
                lock.lock();
                // A Change made during the drain has raised the generation, and its mode is kept.
                if (generation_ == generation) mode_ = PlayMode::Stopped;
                continue;
            }
            if (!flowing || flowGeneration != generation) {
                sink_->Begin();
                flowing = true;
                flowGeneration = generation;
            }
            Decode(from, count);
            if (!sink_->Write(buffer_.data(), count)) {
                // The audio output went away: the song goes on at the clock's pace.
                sink_ = OpenSilentSink(rate_);
                // The replacement sink needs its own start and is given the chunk that the old one
                // did not take.
                sink_->Begin();
                sink_->Write(buffer_.data(), count);
            }
            lock.lock();
            // If the host seeks to 0 while frames 441 to 881 are being written, the position stays
            // 0 instead of jumping to 882.
            if (generation_ == generation) position_ = from + count;
        }
        lock.unlock();
        if (flowing) sink_->Halt();
    }

    // Fixed at open; the file and the sink are used only by the playback thread afterwards.
    SNDFILE *file_;
    const int64_t frames_;
    const int64_t rate_;
    const int channels_;
    const int64_t chunk_;
    std::unique_ptr<AudioSink> sink_;
    std::vector<float> buffer_;
    int64_t filePosition_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    PlayMode mode_ = PlayMode::Stopped;
    int64_t position_ = 0;
    int64_t end_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;

    std::thread thread_; // last: starts once everything above is in place
};

} // namespace

// Only an empty device type has MIDI files refused up front; with "waveaudio" named, libsndfile
// decides. On an error the device is left untouched.
MCIERROR OpenMciDeviceForFile(const std::string &path, const std::string &deviceType,
                              std::unique_ptr<MciDevice> &device) {
    const bool wave = SameMciWord(deviceType, "waveaudio");
    if (!deviceType.empty() && !wave) {
        return SameMciWord(deviceType, "sequencer") ? MCIERR_DEVICE_NOT_INSTALLED : MCIERR_INVALID_DEVICE_NAME;
    }
    SNDFILE *file = nullptr;
    SF_INFO info{};
    if (const MCIERROR error = OpenWaveFile(path, !wave, file, info); error != 0) return error;
    // The playback thread decodes 10 ms at a time: a rate beyond any real one would make that
    // buffer huge.
    if (info.frames < 0 || info.samplerate <= 0 || info.samplerate > MAX_SAMPLE_RATE || info.channels <= 0) {
        // No device owns the file yet, so it is closed here.
        sf_close(file);
        return MCIERR_INVALID_FILE;
    }
    device = std::make_unique<WaveDevice>(file, info);
    return 0;
}
