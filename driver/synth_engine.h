// The FluidSynth synthesizer behind the driver: takes the library's MIDI bytes, renders
// interleaved stereo, measures each channel's level and keeps the master volume. A rate above
// the synthesizer's highest is made at that one and converted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fluidsynth/types.h>

#include "driver/level_meter.h"
#include "driver/midi_byte_parser.h"
#include "driver/peak_limiter.h"
#include "driver/rate_converter.h"
#include <rered/rered_driver.h>

struct SynthConfig {
    std::string soundFont;
    int sampleRate = 44100;
    int polyphony = 256;
    bool reverb = true;
    bool chorus = true;
    float gain = 1.0f; // on the normal level
    bool limiter = true;

    bool operator==(const SynthConfig &) const = default;
};

class SynthEngine : private MidiMessageSink {
public:
    static constexpr uint16_t fullVolume = 256;

    // Nothing when the synthesizer cannot start or the SoundFont cannot be loaded; why says which.
    static std::unique_ptr<SynthEngine> Create(const SynthConfig &config, uint16_t masterVolume, std::string &why);
    ~SynthEngine() override;
    SynthEngine(const SynthEngine &) = delete;
    SynthEngine &operator=(const SynthEngine &) = delete;

    // Any thread; sends are kept in order among themselves.
    void Send(const uint8_t *bytes, size_t count);
    // One rendering thread at a time; interleaved may be null to render and measure only. The
    // levels are measured before the limiter; its audio lags the MIDI by DelayFrames().
    void Render(float *interleaved, size_t frames);
    // The same frames as Render, and each channel's part of them before the limiter, with the
    // effects of all of them last: stems holds stemCount blocks of interleaved stereo, frames
    // long each. False, rendering nothing, when the audio is converted from another rate.
    static constexpr int stemCount = LevelMeter::channels + 1;
    bool RenderStems(float *interleaved, float *stems, size_t frames);
    size_t DelayFrames() const { return limiter_ ? limiter_->DelayFrames() : 0; }
    void ReadLevels(uint8_t *channelLevels, uint8_t *leftRight) const { meter_.Read(channelLevels, leftRight); }

    // Cuts every sounding voice at once, also what the limiter still holds; programs and
    // controllers stay. Not while rendering.
    void SilenceAll();
    void SetMasterVolume(uint16_t volume);
    uint16_t MasterVolume() const { return masterVolume_.load(std::memory_order_relaxed); }
    int SampleRate() const { return sampleRate_; }
    // Keeps every channel message from now on with the frame the synthesizer acts on it, for a
    // host that pulls the audio; TakeReceived hands them over, oldest first.
    void KeepReceived() { keepReceived_ = true; }
    size_t TakeReceived(rered_driver_message *dest, size_t count);

private:
    static constexpr size_t chunkFrames = 1024;

    SynthEngine(fluid_settings_t *settings, fluid_synth_t *synth, int sampleRate, int synthRate, float gain,
                bool limiter);
    static void RenderAtSynthRate(void *self, float *interleaved, size_t frames);
    // stems, when not null, takes the chunk's parts at offset frames into blocks stride long.
    void RenderChunk(float *interleaved, size_t frames, float *stems = nullptr, size_t offset = 0, size_t stride = 0);

    void ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    void SystemExclusive(const uint8_t *body, size_t size) override;
    void RealTime(uint8_t status) override;

    fluid_settings_t *settings_;
    fluid_synth_t *synth_;
    int sampleRate_;
    float gain_;
    std::atomic<uint16_t> masterVolume_{fullVolume};
    std::mutex sendMutex_;
    const int synthRate_;
    const uint64_t blockFrames_; // the synthesizer acts on messages at the start of a block
    std::atomic<uint64_t> synthFrames_{0}; // rendered at the synthesizer's rate
    bool keepReceived_ = false;
    std::vector<rered_driver_message> received_; // under sendMutex_
    MidiByteParser parser_;
    LevelMeter meter_;
    std::optional<PeakLimiter> limiter_; // on the output, after any rate conversion
    // 16 channel pairs, then reverb and chorus pairs, each chunkFrames long.
    std::vector<float> planar_;
    std::unique_ptr<RateConverter> converter_; // only when the rates differ
    std::vector<float> discarded_;             // what a render without a buffer is converted into
};
