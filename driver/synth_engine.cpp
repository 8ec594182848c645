/*
 * Turns MIDI bytes into FluidSynth calls and FluidSynth's audio into a limited stereo mix. Send
 * feeds the parser under a lock, and the parser's callbacks play notes, set the gain or reset the
 * synthesizer. Rendering goes in chunks through RenderChunk, which measures the separate channels
 * before mixing them; a rate converter pulls those chunks when the output rate is too high for the
 * synthesizer, and the limiter comes last. The two sides meet in a running count of rendered
 * frames, from which kept messages get their time stamps.
 */
#include "driver/synth_engine.h"

#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/synthesizer_messages.h"

namespace {

// Synthesizer gain at full master volume: loud enough for a full arrangement to stay below
// clipping with the General MIDI SoundFonts we ship against.
constexpr float fullVolumeGain = 0.3f;
// The GS reset is only answered for this device id.
constexpr int gsDeviceId = 0x10;
constexpr int groups = LevelMeter::channels;
constexpr int effectBuffers = 4; // reverb left/right, chorus left/right

// Linear in the volume: 128 of 256 at a gain of 1 gives 0.3 * 128 / 256 = 0.15.
float GainOf(uint16_t volume, float gain) {
    return fullVolumeGain * gain * static_cast<float>(volume) / SynthEngine::fullVolume;
}

// The body comes without its enclosing F0 and F7. The size is tested first, so a shorter body is
// not read past its end.
bool IsMasterVolume(const uint8_t *body, size_t size) {
    // Universal real-time, any device, device control, master volume: 7F dd 04 01 ll mm
    return size == 6 && body[0] == 0x7F && body[2] == 0x04 && body[3] == 0x01;
}

// Why a SoundFont the synthesizer refused was refused, in the system's words where it has some.
std::string SoundFontTrouble(const std::string &path) {
    struct stat status {};
    // errno is read straight after the failing call, before another call can change it.
    if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return "a folder";
    if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
    return "not a SoundFont the synthesizer reads";
}

} // namespace

std::unique_ptr<SynthEngine> SynthEngine::Create(const SynthConfig &config, uint16_t masterVolume, std::string &why) {
    QuietSynthesizer();
    fluid_settings_t *settings = new_fluid_settings();
    if (settings == nullptr) {
        why = "the synthesizer cannot start";
        return nullptr;
    }
    double lowestRate = 0.0;
    double highestRate = 0.0;
    fluid_settings_getnum_range(settings, "synth.sample-rate", &lowestRate, &highestRate);
    // With a highest rate of 96000, a request for 192000 renders at 96000 and is converted; one
    // for 48000 is rendered directly.
    const int synthRate = std::min(config.sampleRate, static_cast<int>(highestRate));
    const float gain = std::clamp(config.gain, 0.0f, 10.0f);
    // These settings shape the synthesizer as it is created, so they must all be in place before
    // new_fluid_synth.
    fluid_settings_setnum(settings, "synth.sample-rate", synthRate);
    fluid_settings_setint(settings, "synth.polyphony", config.polyphony);
    fluid_settings_setint(settings, "synth.reverb.active", config.reverb ? 1 : 0);
    fluid_settings_setint(settings, "synth.chorus.active", config.chorus ? 1 : 0);
    // A group for each MIDI channel keeps the channels' dry sound apart, which the level meter and
    // the stems rely on.
    fluid_settings_setint(settings, "synth.audio-groups", groups);
    fluid_settings_setint(settings, "synth.audio-channels", groups);
    fluid_settings_setint(settings, "synth.device-id", gsDeviceId);
    // Messages and rendering may come from different threads, and sendMutex_ does not cover
    // rendering, so FluidSynth has to do its own locking.
    fluid_settings_setint(settings, "synth.threadsafe-api", 1);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setnum(settings, "synth.gain", GainOf(std::min(masterVolume, fullVolume), gain));

    fluid_synth_t *synth = new_fluid_synth(settings);
    if (synth == nullptr) {
        delete_fluid_settings(settings);
        why = "the synthesizer cannot start at " + std::to_string(synthRate) + " Hz";
        return nullptr;
    }
    // From here the engine owns settings and synth: the failures below just return, and its
    // destructor frees both.
    std::unique_ptr<SynthEngine> engine(new SynthEngine(settings, synth, config.sampleRate, synthRate, gain, config.limiter));
    engine->masterVolume_.store(std::min(masterVolume, fullVolume), std::memory_order_relaxed);
    if (synthRate != config.sampleRate) {
        engine->converter_ = RateConverter::Create(synthRate, config.sampleRate, RenderAtSynthRate, engine.get());
        if (!engine->converter_) {
            why = "no conversion from " + std::to_string(synthRate) + " Hz to " + std::to_string(config.sampleRate) + " Hz";
            return nullptr;
        }
    }
    // The lambda's scope keeps GLib quiet for the load alone. The 1 makes the channels choose
    // their presets anew from the loaded font.
    const bool loaded = [&] {
        const QuietSoundFontLoader quiet;
        return fluid_synth_sfload(synth, config.soundFont.c_str(), 1) != FLUID_FAILED;
    }();
    if (!loaded) {
        why = "the SoundFont " + config.soundFont + " cannot be loaded: " + SoundFontTrouble(config.soundFont);
        return nullptr;
    }
    return engine;
}

// The meter runs at the synthesizer's rate because it measures before conversion, the limiter at
// the output rate because it works after it. A block is at least one frame, since ChannelMessage
// divides by it.
SynthEngine::SynthEngine(fluid_settings_t *settings, fluid_synth_t *synth, int sampleRate, int synthRate, float gain,
                         bool limiter)
    : settings_(settings), synth_(synth), sampleRate_(sampleRate), gain_(gain), synthRate_(synthRate),
      blockFrames_(static_cast<uint64_t>(std::max(fluid_synth_get_internal_bufsize(synth), 1))), meter_(synthRate),
      planar_((2 * groups + effectBuffers) * chunkFrames, 0.0f) {
    if (limiter) limiter_.emplace(sampleRate);
}

SynthEngine::~SynthEngine() {
    // The synthesizer refers to its settings while it lives, so it goes first.
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

void SynthEngine::Send(const uint8_t *bytes, size_t count) {
    // Guards the parser's partial messages and received_, which ChannelMessage appends to during
    // Feed.
    std::lock_guard lock(sendMutex_);
    parser_.Feed(bytes, count, *this);
}

void SynthEngine::Render(float *interleaved, size_t frames) {
    if (converter_) {
        if (interleaved == nullptr) {
            // The converter has to write somewhere, so a null target gets a scratch buffer;
            // RenderAtSynthRate accepts null itself.
            discarded_.resize(2 * frames);
            interleaved = discarded_.data();
        }
        converter_->Read(interleaved, frames);
    } else {
        RenderAtSynthRate(this, interleaved, frames);
    }
    // Resampling can raise peaks, so limiting before the conversion would not hold the threshold.
    if (limiter_ && interleaved != nullptr) limiter_->Process(interleaved, frames);
}

bool SynthEngine::RenderStems(float *interleaved, float *stems, size_t frames) {
    if (converter_) return false;
    // 2500 frames go as 1024, 1024 and 452, at offsets 0, 1024 and 2048 of each stem block.
    for (size_t done = 0; done < frames;) {
        const size_t take = std::min(frames - done, chunkFrames);
        RenderChunk(interleaved + 2 * done, take, stems, done, frames);
        done += take;
    }
    if (limiter_ && frames > 0) limiter_->Process(interleaved, frames);
    return true;
}

// Static with an untyped self so that it also fits RateConverter::Source; Render calls it directly
// when the rates agree.
void SynthEngine::RenderAtSynthRate(void *self, float *interleaved, size_t frames) {
    auto *engine = static_cast<SynthEngine *>(self);
    while (frames > 0) {
        const size_t take = std::min(frames, chunkFrames);
        engine->RenderChunk(interleaved, take);
        if (interleaved != nullptr) interleaved += 2 * take;
        frames -= take;
    }
}

// Takes at most chunkFrames frames, the length of each planar buffer. Channel c fills buffers 2c
// and 2c + 1, and the effects follow after the last channel.
void SynthEngine::RenderChunk(float *interleaved, size_t frames, float *stems, size_t offset, size_t stride) {
    float *buffers[2 * groups + effectBuffers];
    for (size_t i = 0; i < std::size(buffers); ++i) buffers[i] = planar_.data() + i * chunkFrames;
    std::fill(planar_.begin(), planar_.end(), 0.0f); // the synthesizer adds into its buffers
    // Only this call renders every audio group; each MIDI channel has a group of its own.
    fluid_synth_process(synth_, static_cast<int>(frames), effectBuffers, buffers + 2 * groups, 2 * groups, buffers);
    meter_.Measure(buffers, frames);
    // Counted even when no mix is wanted, as the time stamps in ChannelMessage depend on it.
    synthFrames_.fetch_add(frames, std::memory_order_relaxed);
    if (interleaved == nullptr) return;
    for (size_t i = 0; i < frames; ++i) {
        float left = 0.0f;
        float right = 0.0f;
        // Even buffers are left and odd ones right, in the effect pairs too, so one loop mixes
        // everything.
        for (int b = 0; b < 2 * groups + effectBuffers; b += 2) {
            left += buffers[b][i];
            right += buffers[b + 1][i];
        }
        interleaved[2 * i] = left;
        interleaved[2 * i + 1] = right;
    }
    if (stems == nullptr) return;
    for (int group = 0; group < groups; ++group) {
        // Group 2 at offset 1024 with a stride of 2500 starts 2 * (2 * 2500 + 1024) = 12048 floats
        // in.
        float *stem = stems + 2 * (group * stride + offset);
        for (size_t i = 0; i < frames; ++i) {
            stem[2 * i] = buffers[2 * group][i];
            stem[2 * i + 1] = buffers[2 * group + 1][i];
        }
    }
    // One effects unit serves every channel: its reverb and chorus are a stem of their own.
    float *effects = stems + 2 * (groups * stride + offset);
    const float *const *fx = buffers + 2 * groups;
    for (size_t i = 0; i < frames; ++i) {
        effects[2 * i] = fx[0][i] + fx[2][i];
        effects[2 * i + 1] = fx[1][i] + fx[3][i];
    }
}

void SynthEngine::SilenceAll() {
    fluid_synth_all_sounds_off(synth_, -1);
    if (limiter_) limiter_->Reset();
}

// SystemExclusive also calls this while Send holds sendMutex_, so taking that lock here would
// deadlock.
void SynthEngine::SetMasterVolume(uint16_t volume) {
    volume = std::min(volume, fullVolume);
    masterVolume_.store(volume, std::memory_order_relaxed);
    fluid_synth_set_gain(synth_, GainOf(volume, gain_));
}

size_t SynthEngine::TakeReceived(rered_driver_message *dest, size_t count) {
    std::lock_guard lock(sendMutex_);
    const size_t taken = std::min(count, received_.size());
    std::copy_n(received_.begin(), taken, dest);
    // Removing what was handed over also makes room: while received_ is full, ChannelMessage still
    // plays new messages but does not keep them.
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(taken));
    return taken;
}

void SynthEngine::ChannelMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    if (keepReceived_ && received_.size() < RERED_DRIVER_RECEIVED_KEPT) {
        // The frames rendered so far end inside a block; the message acts from the next one.
        const uint64_t rendered = synthFrames_.load(std::memory_order_relaxed);
        // Rounds up to a block start: with blocks of 64, 100 rendered frames give 128, and 128
        // stays 128.
        const uint64_t acted = (rendered + blockFrames_ - 1) / blockFrames_ * blockFrames_;
        // Multiplies before dividing to keep whole-number precision: frame 128 at 96000 Hz becomes
        // 256 at 192000 Hz.
        const uint64_t frame = acted * static_cast<uint64_t>(sampleRate_) / static_cast<uint64_t>(synthRate_);
        received_.push_back({frame, status, data1, data2, {}});
    }
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, channel, data1); break;
    case 0x90: fluid_synth_noteon(synth_, channel, data1, data2); break; // velocity 0 is a note off
    case 0xA0: fluid_synth_key_pressure(synth_, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(synth_, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(synth_, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, channel, data1); break;
    // Two 7-bit halves, low one first: 0x00 and 0x40 make 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7); break;
    default: break;
    }
}

void SynthEngine::SystemExclusive(const uint8_t *body, size_t size) {
    if (IsMasterVolume(body, size)) {
        // The synthesizer has no master volume of its own; it is the gain here.
        const uint32_t value = body[4] | body[5] << 7; // 0..16383
        // Adding 8191 rounds to the nearest step: 16383 becomes 256 and 8192 becomes 128.
        SetMasterVolume(static_cast<uint16_t>((value * fullVolume + 8191) / 16383));
        return;
    }
    if (size == 0) return;
    int handled = 0;
    // No reply buffer is passed and handled is not looked at, so a message FluidSynth does not
    // know is dropped silently.
    fluid_synth_sysex(synth_, reinterpret_cast<const char *>(body), static_cast<int>(size), nullptr, nullptr,
                      &handled, 0);
}

void SynthEngine::RealTime(uint8_t status) {
    // Other real-time bytes, such as clock and start, have no effect here.
    if (status == 0xFF) fluid_synth_system_reset(synth_);
}
