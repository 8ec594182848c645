// ZOVAVODU.DRV loaded the way the library loads it, with every entry point resolved, and the
// helpers the driver tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rered/rered_driver.h>
#include "tests/support/player_fixture.h"

struct DriverEntries {
    OpenSynthFn open = nullptr;
    CloseSynthFn close = nullptr;
    SendMidiBytesFn send = nullptr;
    OpenHostedSynthFn openHosted = nullptr;
    CloseHostedSynthFn closeHosted = nullptr;
    SendMidiBytesFn sendHosted = nullptr;
    GetTrackLevelFn getTrackLevel = nullptr;
    SetMasterVolumeFn setMasterVolume = nullptr;
    GetMasterVolumeFn getMasterVolume = nullptr;
    GetDriveMarginFn getDriveMargin = nullptr;
    PullAudioFn pullAudio = nullptr;
    HostedSampleRateFn sampleRate = nullptr;
    SetSettingFn setting = nullptr;
    OpenErrorFn openError = nullptr;
    PullDelayFn pullDelay = nullptr;
};

struct Levels {
    uint8_t channel[16];
    uint8_t leftRight[32];
    uint8_t Left(int ch) const { return leftRight[2 * ch]; }
    uint8_t Right(int ch) const { return leftRight[2 * ch + 1]; }
};

class DriverTest : public PlayerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void Send(std::vector<uint8_t> bytes) { driver.send(bytes.data(), static_cast<uint16_t>(bytes.size())); }
    void SendHosted(std::vector<uint8_t> bytes) {
        driver.sendHosted(bytes.data(), static_cast<uint16_t>(bytes.size()));
    }
    // Pulls ms of audio from the hosted synthesizer at 44100 Hz.
    std::vector<float> Pull(int ms);
    Levels ReadLevels();
    // Opens the hosted synthesizer at 44100 Hz without reverb and chorus, so levels are dry.
    void OpenHostedDry();

    static float Peak(const std::vector<float> &interleaved, int side);
    std::string OpenError();

    DriverEntries driver;
};
