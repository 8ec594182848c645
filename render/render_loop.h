// The one render loop: the song steps 10 ms at a time and exactly 10 ms of audio is pulled from
// the synthesizer after each step, so the audio is the same on any machine at any speed. At a
// song speed other than its own, a step pulls 10 ms x per / times instead, its frames counted
// with the fraction carried, so nothing drifts; the tail pulls 10 ms a step. The driver's audio
// lags the MIDI by its delay: that many frames are dropped at the start and pulled at the end,
// so frame n of the output holds what was sent for frame n.
#pragma once

#include <cstdint>
#include <vector>

#include <rered/rered_render.h>
#include "render/hosted_driver.h"
#include "render/note_log.h"
#include "render/sample_writer.h"
#include "render/song_speed.h"
#include "render/stem_writers.h"

// A peak of full scale 1.0 on the level frames' scale, where 127 is full scale.
uint8_t LevelOfPeak(float peak);

struct RenderLimits {
    uint32_t lengthMs = 0; // the song's, for the progress told
    uint64_t limitMs = 0;  // the song is cut off here
    uint32_t tailMs = 0;   // sound kept after the end
};

enum class LoopEnd { done, stopped, driverShort, writeFailed };

class RenderLoop {
public:
    // stems, when not null, takes each channel's own audio of the same frames.
    RenderLoop(const HostedDriver &driver, SampleWriter &writer, uint32_t rate, SongSpeed speed, bool keepLevels,
               StemWriters *stems = nullptr);

    // Runs the song to its end (or the limit), the tail and what the delay holds back; progress
    // is told after every step and may stop it.
    LoopEnd Run(const RenderLimits &limits, rered_progress_fn progress, void *progressUser);

    uint64_t Steps() const { return steps_; }
    // Whether the limit stopped the song before its end.
    bool Cut() const { return cut_; }
    uint64_t Frames() const { return frames_; }
    float Peak() const { return peak_; }
    std::vector<rered_render_level> TakeLevels() { return std::move(levels_); }
    // Keeps the notes the synthesizer takes, with the tempos, into notes (from before Run).
    void KeepNotes(NoteLog *notes) { notes_ = notes; }

private:
    // One 10 ms step: the song driven forward (not in the tail), then its audio pulled.
    // ended: whether the song has come to its end.
    LoopEnd Step(bool driveSong, bool &ended);
    // The frames of the next step: 10 ms of audio at the speed, the remainder carried.
    uint64_t StepFrames(SongSpeed speed);
    // Pulls frames and writes those past the delay; sidePeak takes the left and right peaks.
    // The stems do not lag: they take every frame but those pulled for the delay at the end.
    LoopEnd Pull(uint64_t frames, float (&sidePeak)[2], bool withStems = true);
    // What the synthesizer took in the step just driven, and the tempo the sequencer is at.
    void TakeMessages(bool driveSong);

    const HostedDriver &driver_;
    SampleWriter &writer_;
    const uint64_t rate_;
    const SongSpeed speed_;
    uint64_t frameCarry_ = 0; // below 100 x times of the speed stepped at
    SongSpeed carrySpeed_;
    const uint64_t delay_;
    uint64_t toDrop_;
    const bool keepLevels_;
    uint64_t steps_ = 0;
    uint64_t frames_ = 0;
    uint64_t pulled_ = 0; // from the driver, the frames dropped for its delay too
    NoteLog *notes_ = nullptr;
    bool cut_ = false;
    float peak_ = 0.0f;
    std::vector<float> buffer_;
    StemWriters *const stems_;
    std::vector<float> stemBuffer_;
    std::vector<rered_render_level> levels_;
};
