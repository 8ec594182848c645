// Drives the recording ZOVAVODU.DRV from a test: points RERED_DRIVER_DIR at it for the
// object's lifetime, keeps it loaded so its log outlives the library's own load and unload,
// sets its answers, hides entry points from GetProcAddress, and reads what it was called with.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct DriverCall {
    std::string name;
    std::vector<uint32_t> args;
    std::vector<uint8_t> bytes;
};

class RecordingDriver {
public:
    RecordingDriver();
    ~RecordingDriver();
    RecordingDriver(const RecordingDriver &) = delete;
    RecordingDriver &operator=(const RecordingDriver &) = delete;

    // The folder holding the recording driver.
    static std::string Folder();

    // Results of OPENVUDOZARUV and ZLMWCAOLI (0 = opened).
    void SetOpenResults(int16_t openResult, int16_t hostedOpenResult);
    void SetLevels(const std::array<uint8_t, 16> &channelLevels, const std::array<uint8_t, 32> &leftRight);
    // What ZLGETMASTERVOLUME answers until ZLSETMASTERVOLUME stores another value.
    void SetMasterVolume(uint16_t volume);
    void SetDriveMargin(uint16_t margin);
    // GetProcAddress returns null for these names, as if the driver lacked them.
    void Lack(std::initializer_list<std::string> entries);

    std::vector<DriverCall> Calls() const;
    std::vector<std::string> CallNames() const;
    void ClearLog();

private:
    void *handle_ = nullptr;
    std::optional<std::string> previousDir_;
};
