// A stand-in synthesizer driver for tests: exports the ten entry points, records every call
// with its arguments and bytes, and answers as the test told it through the control entries
// (RecordingDriver*), which tests resolve with dlsym on their own handle of this file.
// The library may call it from its timer thread while a test reads the log, hence the lock.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <rered/rered_driver.h>

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Call {
    std::string name;
    std::vector<uint32_t> args;
    std::vector<uint8_t> bytes;
};

struct Settings {
    int16_t openResult = 0;
    int16_t hostedOpenResult = 0;
    uint8_t channelLevels[16] = {};
    uint8_t leftRight[32] = {};
    uint16_t masterVolume = 256;
    uint16_t driveMargin = 0;
};

std::mutex lock;
std::vector<Call> calls;
Settings settings;

void Record(const char *name, std::vector<uint32_t> args, const uint8_t *bytes = nullptr, uint16_t count = 0) {
    Call call{name, std::move(args), {}};
    if (bytes != nullptr) call.bytes.assign(bytes, bytes + count);
    calls.push_back(std::move(call));
}

} // namespace

DRIVER_EXPORT int16_t OPENVUDOZARUV(void) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_OPEN_ENTRY, {});
    return settings.openResult;
}

DRIVER_EXPORT void CLOSEVUDOZARUV(void) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_CLOSE_ENTRY, {});
}

DRIVER_EXPORT int16_t ZLQUEORSENDMIDIBYTE(const uint8_t *bytes, uint16_t count) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_SEND_ENTRY, {count}, bytes, count);
    return 0;
}

DRIVER_EXPORT int16_t ZLMWCAOLI(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_HOSTED_OPEN_ENTRY, {first, second, third, fourth});
    return settings.hostedOpenResult;
}

DRIVER_EXPORT void ZLMWRED(void) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_HOSTED_CLOSE_ENTRY, {});
}

DRIVER_EXPORT int16_t ZLWMAGF(const uint8_t *bytes, uint16_t count) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_HOSTED_SEND_ENTRY, {count}, bytes, count);
    return 0;
}

DRIVER_EXPORT void ZLGETTRACKLEVEL(uint8_t *channelLevels16, uint8_t *leftRight32) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_LEVELS_ENTRY, {});
    if (channelLevels16 != nullptr) std::memcpy(channelLevels16, settings.channelLevels, 16);
    if (leftRight32 != nullptr) std::memcpy(leftRight32, settings.leftRight, 32);
}

DRIVER_EXPORT void ZLSETMASTERVOLUME(uint16_t volume) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_SET_VOLUME_ENTRY, {volume});
    settings.masterVolume = volume;
}

DRIVER_EXPORT uint16_t ZLGETMASTERVOLUME(void) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_GET_VOLUME_ENTRY, {});
    return settings.masterVolume;
}

DRIVER_EXPORT uint16_t ZLGETDRIVEMARGINE(void) {
    std::lock_guard<std::mutex> guard(lock);
    Record(RERED_DRIVER_MARGIN_ENTRY, {});
    return settings.driveMargin;
}

// Control entries: not part of the driver interface; only tests call them.

DRIVER_EXPORT void RecordingDriverReset(void) {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    settings = Settings{};
}

DRIVER_EXPORT void RecordingDriverClearLog(void) {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
}

DRIVER_EXPORT void RecordingDriverSetOpenResults(int16_t openResult, int16_t hostedOpenResult) {
    std::lock_guard<std::mutex> guard(lock);
    settings.openResult = openResult;
    settings.hostedOpenResult = hostedOpenResult;
}

DRIVER_EXPORT void RecordingDriverSetLevels(const uint8_t *channelLevels16, const uint8_t *leftRight32) {
    std::lock_guard<std::mutex> guard(lock);
    if (channelLevels16 != nullptr) std::memcpy(settings.channelLevels, channelLevels16, 16);
    if (leftRight32 != nullptr) std::memcpy(settings.leftRight, leftRight32, 32);
}

DRIVER_EXPORT void RecordingDriverSetMasterVolume(uint16_t volume) {
    std::lock_guard<std::mutex> guard(lock);
    settings.masterVolume = volume;
}

DRIVER_EXPORT void RecordingDriverSetDriveMargin(uint16_t margin) {
    std::lock_guard<std::mutex> guard(lock);
    settings.driveMargin = margin;
}

DRIVER_EXPORT uint32_t RecordingDriverCallCount(void) {
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint32_t>(calls.size());
}

// Copies call `index`: its name (terminated, cut to nameSize), up to 4 arguments, and up to
// bytesSize of its bytes. Returns the number of arguments, or -1 when there is no such call.
// *byteCount receives the full byte count, so a caller can ask again with a larger buffer.
DRIVER_EXPORT int32_t RecordingDriverGetCall(uint32_t index, char *name, uint32_t nameSize, uint32_t *args,
                                             uint8_t *bytes, uint32_t bytesSize, uint32_t *byteCount) {
    std::lock_guard<std::mutex> guard(lock);
    if (index >= calls.size()) return -1;
    const Call &call = calls[index];
    if (name != nullptr && nameSize > 0) {
        const size_t n = std::min<size_t>(call.name.size(), nameSize - 1);
        std::memcpy(name, call.name.data(), n);
        name[n] = '\0';
    }
    if (args != nullptr) {
        for (size_t i = 0; i < call.args.size() && i < 4; ++i) args[i] = call.args[i];
    }
    if (bytes != nullptr) std::memcpy(bytes, call.bytes.data(), std::min<size_t>(call.bytes.size(), bytesSize));
    if (byteCount != nullptr) *byteCount = static_cast<uint32_t>(call.bytes.size());
    return static_cast<int32_t>(call.args.size());
}
