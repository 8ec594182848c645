/*
 * Moves the song forward in fixed steps and pulls the matching count of audio frames after each
 * one, so time is counted in steps and not read from a clock. Run repeats Step until the song ends
 * or meets its limit, then for the tail, and last pulls the delay's frames without stems. Step
 * passes its frames through Pull, which hands stems and mix to their writers and adds to the
 * counters and the peak. The counters, the carry and toDrop_ are not reset by Run, so one object
 * serves one run.
 */
#include "render/render_loop.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <rered/rered.h>
#include "song/bytes/byte_order.h"

namespace {

constexpr uint32_t stepMs = RERED_RENDER_STEP_MS;

} // namespace

uint8_t LevelOfPeak(float peak) {
    // The negated test also sends a NaN to 0, which the cast below could not convert.
    if (!(peak > 0.0f)) return 0;
    // Adding 0.5 rounds to the nearest level: a peak of 0.5 gives 63.5 + 0.5 = 64.
    return static_cast<uint8_t>((peak < 1.0f ? peak : 1.0f) * 127.0f + 0.5f);
}

// toDrop_ copies delay_, so delay_ has to stay declared before it in the class.
RenderLoop::RenderLoop(const HostedDriver &driver, SampleWriter &writer, uint32_t rate, SongSpeed speed, bool keepLevels,
                       StemWriters *stems)
    : driver_(driver), writer_(writer), rate_(rate), speed_(speed), delay_(driver.pullDelay()), toDrop_(delay_),
      keepLevels_(keepLevels), stems_(stems) {}

LoopEnd RenderLoop::Run(const RenderLimits &limits, rered_progress_fn progress, void *progressUser) {
    const auto stopped = [&] { return progress != nullptr && progress(progressUser, steps_ * stepMs, limits.lengthMs) != 0; };
    bool ended = false;
    while (!ended && steps_ * stepMs < limits.limitMs) {
        if (const LoopEnd end = Step(true, ended); end != LoopEnd::done) return end;
        if (stopped()) return LoopEnd::stopped;
    }
    // A song that ends on the very step that reaches the limit does not count as cut.
    cut_ = !ended;
    for (uint32_t ms = 0; ms < limits.tailMs; ms += stepMs) {
        if (const LoopEnd end = Step(false, ended); end != LoopEnd::done) return end;
        if (stopped()) return LoopEnd::stopped;
    }
    float sidePeak[2] = {0.0f, 0.0f};
    return Pull(delay_, sidePeak, false);
}

LoopEnd RenderLoop::Step(bool driveSong, bool &ended) {
    if (driveSong) ended = SQPSEQDRIVE(stepMs) != 0;
    // Has to come after the drive, which sends the messages, and before Pull, while pulled_ still
    // marks the first frame of this step.
    if (notes_ != nullptr) TakeMessages(driveSong);
    const uint64_t frames = StepFrames(driveSong ? speed_ : SongSpeed{});
    float sidePeak[2] = {0.0f, 0.0f};
    if (const LoopEnd end = Pull(frames, sidePeak); end != LoopEnd::done) return end;
    if (keepLevels_) {
        rered_render_level frame{};
        uint8_t leftRight[32];
        driver_.getTrackLevel(frame.channels, leftRight);
        frame.left = LevelOfPeak(sidePeak[0]);
        frame.right = LevelOfPeak(sidePeak[1]);
        levels_.push_back(frame);
    }
    ++steps_;
    return LoopEnd::done;
}

void RenderLoop::TakeMessages(bool driveSong) {
    rered_driver_message taken[256];
    uint32_t count = 0;
    // A full batch may mean that more is waiting, so it asks again until one comes back short.
    do {
        count = driver_.received(taken, std::size(taken));
        for (uint32_t i = 0; i < count; ++i) notes_->Take(taken[i]);
    } while (count == std::size(taken));
    if (!driveSong) return;
    // The sequencer takes a tempo change in a step; it holds from the audio of that step on.
    const uint32_t tempoUs = GetLittle32(static_cast<const uint8_t *>(GETSONGWORK()) + RERED_SONG_WORK_TEMPO);
    // At 500000 µs and a speed of 3/2 this gives 120 x 3 / 2 = 180; the max keeps a tempo of 0
    // from dividing by zero.
    const double bpm = 60e6 / std::max<uint32_t>(tempoUs, 1) * static_cast<double>(speed_.times) / static_cast<double>(speed_.per);
    notes_->Tempo(pulled_, tempoUs, bpm);
}

uint64_t RenderLoop::StepFrames(SongSpeed speed) {
    if (speed.times != carrySpeed_.times || speed.per != carrySpeed_.per) {
        carrySpeed_ = speed; // into the tail: less than a frame of the song's pace is let go
        frameCarry_ = 0;
    }
    // rate x 10 ms x per / times, in units of 1 / (100 x times) frames: at rates that are not a
    // multiple of 100 Hz, or at a speed, steps differ in length by a frame; none drifts.
    const uint64_t units = frameCarry_ + rate_ * speed.per;
    // At 11025 Hz and speed 1/1 a step gives 110 frames and carries 25; the fourth reaches 11100
    // units and gives 111.
    frameCarry_ = units % (100 * speed.times);
    return units / (100 * speed.times);
}

LoopEnd RenderLoop::Pull(uint64_t frames, float (&sidePeak)[2], bool withStems) {
    buffer_.resize(2 * frames);
    const bool stems = withStems && stems_ != nullptr;
    if (stems) stemBuffer_.resize(2 * RERED_RENDER_STEMS * frames);
    const int32_t pulled = stems ? driver_.pullStems(buffer_.data(), stemBuffer_.data(), static_cast<uint32_t>(frames))
                                 : driver_.pull(buffer_.data(), static_cast<uint32_t>(frames));
    if (pulled != static_cast<int32_t>(frames)) return LoopEnd::driverShort;
    if (stems && !stems_->Write(stemBuffer_.data(), frames)) return LoopEnd::writeFailed;
    pulled_ += frames;
    // With a delay of 300 frames and steps of 441, the first step drops 300 and keeps 141; a delay
    // longer than a step is used up over several.
    const uint64_t dropped = std::min(frames, toDrop_);
    toDrop_ -= dropped;
    const uint64_t kept = frames - dropped;
    const float *audio = buffer_.data() + 2 * dropped;
    for (uint64_t i = 0; i < 2 * kept; ++i) sidePeak[i % 2] = std::max(sidePeak[i % 2], std::fabs(audio[i]));
    peak_ = std::max({peak_, sidePeak[0], sidePeak[1]});
    if (kept > 0 && !writer_.Write(audio, kept)) return LoopEnd::writeFailed;
    frames_ += kept;
    return LoopEnd::done;
}
