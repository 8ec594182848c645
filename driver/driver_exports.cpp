// The entry points of ZOVAVODU.DRV. One synthesizer per process, opened either with real-time
// output (OPENVUDOZARUV) or without, for a host that pulls the audio itself (ZLMWCAOLI).
//
// The four values ZLMWCAOLI takes:
//   first   sample rate in Hz, 8000 to 65535; 0 takes SampleRate from the profile
//   second  reverb: 0 as the profile says, 1 off, 2 on
//   third   chorus: 0 as the profile says, 1 off, 2 on
//   fourth  polyphony in steps of 16 voices (1 = 16 ... 255 = 4080); 0 takes the profile's
// Any other value fails the open. A host may also give settings by the profile's key names
// (ZLMWSETTING); they stand before the profile's for every later open of this process.
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/audio/audio_output.h"
#include "driver/driver_settings.h"
#include <rered/rered_driver.h>
#include "driver/sound_font_search.h"
#include "driver/synth_engine.h"
#include "platform/kernel/copy_text.h"
#include "platform/kernel/profile.h"

#define DRIVER_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

enum class Mode { closed, realTime, hosted };

enum OpenResult : int16_t { opened = 0, alreadyOpen = 1, badSpec = 2, noSynth = 3, noOutput = 4 };

// Held by every entry point; the audio thread never takes it, so closing can join that thread.
std::mutex lifecycle;
Mode mode = Mode::closed;
std::unique_ptr<SynthEngine> engine;
std::unique_ptr<AudioOutput> output;
int16_t outputState = RERED_OUTPUT_CLOSED;
int outputPeriodFrames = 0;
// A real-time synthesizer outlives its close while the driver stays loaded, as a sound module
// keeps its programs and controllers between two opens of its port: a chase sent before a
// start, or a pause, then still holds. Only an open with other settings starts afresh.
std::unique_ptr<SynthEngine> keptEngine;
SynthConfig keptConfig;
// The master volume outlives an open, as long as the driver stays loaded.
uint16_t volumeWhileClosed = SynthEngine::fullVolume;
// What the host gave through ZLMWSETTING, why the last open failed, and the SoundFont of the
// synthesizer open now.
SettingValues givenSettings;
std::string openError;
std::string soundFontInUse;

// False with openError set when no SoundFont is named and none is found where one usually is.
bool ConfigFrom(const DriverSettings &settings, SynthConfig &config) {
    config = {settings.soundFont, settings.sampleRate, settings.polyphony, settings.reverb,
              settings.chorus,    settings.gain,       settings.limiter};
    if (!config.soundFont.empty()) return true;
    const SoundFontSearch search = SearchDefaultSoundFont();
    if (search.found.empty()) {
        openError = "no SoundFont is named and none is found in";
        for (const std::string &place : search.looked) openError += " " + place;
        openError += "; name one with SoundFont= in section [VudOzaruvSetup] of " + ProfileFolder() + "/ZOVAVODU.INI";
        return false;
    }
    config.soundFont = search.found;
    return true;
}

// The SoundFont an open would load now: the one named, else the one found where one usually is.
std::string ChosenSoundFont() {
    const DriverSettings settings = ReadDriverSettings(givenSettings);
    return settings.soundFont.empty() ? SearchDefaultSoundFont().found : settings.soundFont;
}

// text as a terminated string cut to size; the length of the whole text.
uint32_t CopyText(const std::string &text, char *dest, uint32_t size) {
    if (dest != nullptr && size > 0) {
        const size_t count = std::min<size_t>(text.size(), size - 1);
        std::memcpy(dest, text.data(), count);
        dest[count] = '\0';
    }
    return static_cast<uint32_t>(text.size());
}

bool ApplySwitch(uint16_t value, bool &setting) {
    if (value > 2) return false;
    if (value != 0) setting = value == 2;
    return true;
}

void RenderForOutput(void *user, float *interleaved, size_t frames) {
    static_cast<SynthEngine *>(user)->Render(interleaved, frames);
}

void CloseLocked() {
    output.reset(); // stops the audio thread before the synthesizer goes
    outputState = RERED_OUTPUT_CLOSED;
    if (engine) volumeWhileClosed = engine->MasterVolume();
    if (mode == Mode::realTime) {
        engine->SilenceAll();
        keptEngine = std::move(engine);
    }
    engine.reset();
    mode = Mode::closed;
}

std::unique_ptr<SynthEngine> RealTimeEngine(const SynthConfig &config) {
    if (keptEngine && keptConfig == config) {
        keptEngine->SetMasterVolume(volumeWhileClosed);
        return std::move(keptEngine);
    }
    keptEngine.reset();
    keptConfig = config;
    return SynthEngine::Create(config, volumeWhileClosed, openError);
}

// A device whose server went away renders nothing more: the synthesizer goes on into the
// silent sink, so that its levels, and a host that shows them, keep moving.
void KeepOutputGoing() {
    if (mode != Mode::realTime || outputState != RERED_OUTPUT_DEVICE || !output->Lost()) return;
    output = OpenSilentOutput(engine->SampleRate(), outputPeriodFrames);
    outputState = RERED_OUTPUT_SERVER_GONE;
    if (output) output->Start(RenderForOutput, engine.get());
}

int16_t Send(const uint8_t *bytes, uint16_t count) {
    std::lock_guard lock(lifecycle);
    if (!engine) return -1;
    engine->Send(bytes, count);
    return 0;
}

} // namespace

DRIVER_ENTRY int16_t OPENVUDOZARUV(void) {
    std::lock_guard lock(lifecycle);
    if (mode != Mode::closed) return alreadyOpen;
    openError.clear();
    DriverSettings settings = ReadDriverSettings(givenSettings);
    output = OpenAudioOutput(settings.sampleRate, settings.bufferFrames, settings.silentOutput);
    if (!output) {
        openError = "no audio output can be opened";
        return noOutput;
    }
    settings.sampleRate = output->SampleRate();
    SynthConfig config;
    if (ConfigFrom(settings, config)) engine = RealTimeEngine(config);
    soundFontInUse = config.soundFont;
    if (!engine) {
        CloseLocked();
        return noSynth;
    }
    if (!output->Start(RenderForOutput, engine.get())) {
        CloseLocked();
        openError = "the audio output does not start";
        return noOutput;
    }
    mode = Mode::realTime;
    outputPeriodFrames = settings.bufferFrames;
    outputState = !output->Silent()          ? RERED_OUTPUT_DEVICE
                  : settings.silentOutput    ? RERED_OUTPUT_SILENT
                                             : RERED_OUTPUT_NO_DEVICE;
    return opened;
}

DRIVER_ENTRY void CLOSEVUDOZARUV(void) {
    std::lock_guard lock(lifecycle);
    CloseLocked();
}

DRIVER_ENTRY int16_t ZLQUEORSENDMIDIBYTE(const uint8_t *bytes, uint16_t count) { return Send(bytes, count); }

DRIVER_ENTRY int16_t ZLMWCAOLI(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth) {
    std::lock_guard lock(lifecycle);
    if (mode != Mode::closed) return alreadyOpen;
    openError.clear();
    DriverSettings settings = ReadDriverSettings(givenSettings);
    if ((first != 0 && first < 8000) || !ApplySwitch(second, settings.reverb) || !ApplySwitch(third, settings.chorus) ||
        fourth > 255) {
        openError = "the open's values are out of range";
        return badSpec;
    }
    if (first != 0) settings.sampleRate = first;
    if (fourth != 0) settings.polyphony = 16 * fourth;
    keptEngine.reset(); // an offline render starts from a synthesizer of its own
    SynthConfig config;
    if (ConfigFrom(settings, config)) engine = SynthEngine::Create(config, volumeWhileClosed, openError);
    soundFontInUse = config.soundFont;
    if (!engine) return noSynth;
    engine->KeepReceived();
    mode = Mode::hosted;
    return opened;
}

DRIVER_ENTRY void ZLMWRED(void) {
    std::lock_guard lock(lifecycle);
    CloseLocked();
}

DRIVER_ENTRY int16_t ZLWMAGF(const uint8_t *bytes, uint16_t count) { return Send(bytes, count); }

DRIVER_ENTRY void ZLGETTRACKLEVEL(uint8_t *channelLevels, uint8_t *leftRight) {
    std::lock_guard lock(lifecycle);
    KeepOutputGoing();
    if (engine) {
        engine->ReadLevels(channelLevels, leftRight);
        return;
    }
    if (channelLevels != nullptr) std::memset(channelLevels, 0, LevelMeter::channels);
    if (leftRight != nullptr) std::memset(leftRight, 0, 2 * LevelMeter::channels);
}

DRIVER_ENTRY void ZLSETMASTERVOLUME(uint16_t volume) {
    std::lock_guard lock(lifecycle);
    volumeWhileClosed = std::min(volume, SynthEngine::fullVolume);
    if (engine) engine->SetMasterVolume(volume);
}

DRIVER_ENTRY uint16_t ZLGETMASTERVOLUME(void) {
    std::lock_guard lock(lifecycle);
    return engine ? engine->MasterVolume() : volumeWhileClosed;
}

DRIVER_ENTRY uint16_t ZLGETDRIVEMARGINE(void) {
    std::lock_guard lock(lifecycle);
    // Without output the host hears each frame as soon as it pulls it.
    if (!output || !engine) return 0;
    const size_t rate = static_cast<size_t>(engine->SampleRate());
    const size_t limiterMs = (engine->DelayFrames() * 1000 + rate - 1) / rate;
    return static_cast<uint16_t>(std::min<size_t>(output->LatencyMs() + limiterMs, 0xFFFF));
}

DRIVER_ENTRY int32_t ZLMWPULLAUDIO(float *interleaved, uint32_t frames) {
    std::lock_guard lock(lifecycle);
    if (mode != Mode::hosted || interleaved == nullptr) return -1;
    const uint32_t count = std::min<uint32_t>(frames, INT32_MAX / 2);
    engine->Render(interleaved, count);
    return static_cast<int32_t>(count);
}

DRIVER_ENTRY int32_t ZLMWPULLSTEMS(float *interleaved, float *stems, uint32_t frames) {
    std::lock_guard lock(lifecycle);
    if (mode != Mode::hosted || (frames > 0 && (interleaved == nullptr || stems == nullptr))) return -1;
    const uint32_t count = std::min<uint32_t>(frames, INT32_MAX / (2 * SynthEngine::stemCount));
    return engine->RenderStems(interleaved, stems, count) ? static_cast<int32_t>(count) : -1;
}

DRIVER_ENTRY uint32_t ZLMWSAMPLERATE(void) {
    std::lock_guard lock(lifecycle);
    return mode == Mode::hosted ? static_cast<uint32_t>(engine->SampleRate()) : 0;
}

DRIVER_ENTRY int16_t ZLMWSETTING(const char *key, const char *value) {
    std::lock_guard lock(lifecycle);
    if (key == nullptr) {
        givenSettings.clear();
        return RERED_SETTING_TAKEN;
    }
    if (value == nullptr) {
        givenSettings.erase(key);
        return RERED_SETTING_TAKEN;
    }
    switch (CheckSetting(key, value)) {
    case SettingCheck::unknownKey: return RERED_SETTING_UNKNOWN;
    case SettingCheck::badValue: return RERED_SETTING_BAD_VALUE;
    case SettingCheck::valid: break;
    }
    givenSettings[key] = value;
    return RERED_SETTING_TAKEN;
}

DRIVER_ENTRY uint32_t ZLMWOPENERROR(char *dest, uint32_t size) {
    std::lock_guard lock(lifecycle);
    return CopyText(openError, dest, size);
}

DRIVER_ENTRY uint32_t ZLMWSOUNDFONT(char *dest, uint32_t size) {
    std::lock_guard lock(lifecycle);
    const std::string named = engine ? soundFontInUse : ChosenSoundFont();
    // By the file it is, so a default reached through links says which font that is.
    char *resolved = named.empty() ? nullptr : ::realpath(named.c_str(), nullptr);
    const std::string text = resolved != nullptr ? resolved : named;
    std::free(resolved);
    return CopyText(text, dest, size);
}

DRIVER_ENTRY uint32_t ZLMWPULLDELAY(void) {
    std::lock_guard lock(lifecycle);
    return mode == Mode::hosted ? static_cast<uint32_t>(engine->DelayFrames()) : 0;
}

DRIVER_ENTRY uint32_t ZLMWRECEIVED(rered_driver_message *dest, uint32_t count) {
    std::lock_guard lock(lifecycle);
    if (mode != Mode::hosted || dest == nullptr) return 0;
    return static_cast<uint32_t>(engine->TakeReceived(dest, count));
}

DRIVER_ENTRY int16_t ZLMWOUTPUTSTATE(void) {
    std::lock_guard lock(lifecycle);
    KeepOutputGoing();
    return outputState;
}

// The entry points keep the types the library calls them by.
static_assert(std::is_same_v<decltype(&OPENVUDOZARUV), OpenSynthFn>);
static_assert(std::is_same_v<decltype(&CLOSEVUDOZARUV), CloseSynthFn>);
static_assert(std::is_same_v<decltype(&ZLQUEORSENDMIDIBYTE), SendMidiBytesFn>);
static_assert(std::is_same_v<decltype(&ZLMWCAOLI), OpenHostedSynthFn>);
static_assert(std::is_same_v<decltype(&ZLMWRED), CloseHostedSynthFn>);
static_assert(std::is_same_v<decltype(&ZLWMAGF), SendMidiBytesFn>);
static_assert(std::is_same_v<decltype(&ZLGETTRACKLEVEL), GetTrackLevelFn>);
static_assert(std::is_same_v<decltype(&ZLSETMASTERVOLUME), SetMasterVolumeFn>);
static_assert(std::is_same_v<decltype(&ZLGETMASTERVOLUME), GetMasterVolumeFn>);
static_assert(std::is_same_v<decltype(&ZLGETDRIVEMARGINE), GetDriveMarginFn>);
static_assert(std::is_same_v<decltype(&ZLMWPULLAUDIO), PullAudioFn>);
static_assert(std::is_same_v<decltype(&ZLMWPULLSTEMS), PullStemsFn>);
static_assert(SynthEngine::stemCount == RERED_DRIVER_STEMS);
static_assert(std::is_same_v<decltype(&ZLMWSAMPLERATE), HostedSampleRateFn>);
static_assert(std::is_same_v<decltype(&ZLMWSETTING), SetSettingFn>);
static_assert(std::is_same_v<decltype(&ZLMWOPENERROR), OpenErrorFn>);
static_assert(std::is_same_v<decltype(&ZLMWPULLDELAY), PullDelayFn>);
static_assert(std::is_same_v<decltype(&ZLMWOUTPUTSTATE), OutputStateFn>);
static_assert(std::is_same_v<decltype(&ZLMWSOUNDFONT), SoundFontFn>);
static_assert(std::is_same_v<decltype(&ZLMWRECEIVED), ReceivedMessagesFn>);
