// The synthesizer driver as a renderer reaches it: the same ZOVAVODU.DRV the library loads
// (one instance per process), for its settings, pulling rendered audio and reading measured
// levels.
#pragma once

#include <string>

#include <rered/rered_driver.h>

class HostedDriver {
public:
    // Loads the driver from where the library takes it; Loaded() says whether it worked.
    HostedDriver();
    ~HostedDriver();
    HostedDriver(const HostedDriver &) = delete;
    HostedDriver &operator=(const HostedDriver &) = delete;

    bool Loaded() const { return pull != nullptr; }
    const std::string &Error() const { return error_; }
    // The SoundFont the synthesizer loaded, or would load if opened now; empty when none.
    std::string SoundFont() const;

    PullAudioFn pull = nullptr;
    HostedSampleRateFn sampleRate = nullptr;
    PullDelayFn pullDelay = nullptr;
    GetTrackLevelFn getTrackLevel = nullptr;
    SetSettingFn setting = nullptr;
    OpenErrorFn openError = nullptr;
    OutputStateFn outputState = nullptr;
    SoundFontFn soundFont = nullptr;
    SetMasterVolumeFn setMasterVolume = nullptr;
    PullStemsFn pullStems = nullptr; // null in a driver that makes no stems
    ReceivedMessagesFn received = nullptr; // null in a driver older than the notes

private:
    void *handle_ = nullptr;
    std::string error_;
};
