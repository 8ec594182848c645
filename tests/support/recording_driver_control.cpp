/*
 * Loads the recording driver and forwards each setter and reader to one of its exported control
 * entries, looked up by name on every call. The constructor points the environment variable at the
 * driver's folder, and the destructor puts the old value back. Lack installs a loader backend that
 * consults a file-wide list of hidden names, which all objects share, before asking the real
 * loader.
 */
#include "tests/support/recording_driver_control.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/kernel/module_loader.h"

using namespace legacy;

namespace {

// Guards hiddenEntries, which name lookups read while Lack and the destructor change it.
std::mutex hiddenLock;
std::vector<std::string> hiddenEntries;

void *FilteredGetProc(HMODULE16 module, const char *name) {
    {
        std::lock_guard<std::mutex> guard(hiddenLock);
        // A null name skips the search, since comparing a std::string with a null pointer is
        // undefined; it goes on to the real loader.
        if (name != nullptr && std::find(hiddenEntries.begin(), hiddenEntries.end(), name) != hiddenEntries.end()) {
            return nullptr;
        }
    }
    return RealModuleLoader().getProc(module, name);
}

const ModuleLoaderBackend filteringLoader{
    [](const char *fileName) { return RealModuleLoader().load(fileName); },
    FilteredGetProc,
    [](HMODULE16 module) { RealModuleLoader().free(module); },
};

// A null handle and a missing symbol both record a non-fatal failure and give null, so callers
// must test the result before calling it.
template <typename Fn> Fn Resolve(void *handle, const char *name) {
    void *symbol = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    if (symbol == nullptr) ADD_FAILURE() << "recording driver lacks control entry " << name;
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

std::string RecordingDriver::Folder() { return std::string(RERED_TEST_BINARY_DIR) + "/tests/driver"; }

RecordingDriver::RecordingDriver() {
    // Copied before setenv, which may invalidate the pointer getenv returned. Stays empty if the
    // variable was unset, so the destructor can tell that from an empty value.
    if (const char *dir = std::getenv("RERED_DRIVER_DIR")) previousDir_ = dir;
    ::setenv("RERED_DRIVER_DIR", Folder().c_str(), 1);
    handle_ = ::dlopen((Folder() + "/ZOVAVODU.DRV").c_str(), RTLD_NOW | RTLD_LOCAL);
    // The object stays usable with a null handle: each later control call adds its own failure and
    // does nothing.
    if (handle_ == nullptr) {
        ADD_FAILURE() << "cannot load the recording driver: " << ::dlerror();
        return;
    }
    if (auto reset = Resolve<void (*)()>(handle_, "RecordingDriverReset")) reset();
}

RecordingDriver::~RecordingDriver() {
    SetModuleLoaderBackend(nullptr);
    {
        std::lock_guard<std::mutex> guard(hiddenLock);
        hiddenEntries.clear();
    }
    // Reset has to come before dlclose, because the function pointer may dangle once the driver is
    // unmapped.
    if (handle_ != nullptr) {
        if (auto reset = Resolve<void (*)()>(handle_, "RecordingDriverReset")) reset();
        ::dlclose(handle_);
    }
    if (previousDir_) {
        ::setenv("RERED_DRIVER_DIR", previousDir_->c_str(), 1);
    } else {
        ::unsetenv("RERED_DRIVER_DIR");
    }
}

void RecordingDriver::SetOpenResults(int16_t openResult, int16_t hostedOpenResult) {
    if (auto set = Resolve<void (*)(int16_t, int16_t)>(handle_, "RecordingDriverSetOpenResults")) {
        set(openResult, hostedOpenResult);
    }
}

void RecordingDriver::SetLevels(const std::array<uint8_t, 16> &channelLevels, const std::array<uint8_t, 32> &leftRight) {
    if (auto set = Resolve<void (*)(const uint8_t *, const uint8_t *)>(handle_, "RecordingDriverSetLevels")) {
        set(channelLevels.data(), leftRight.data());
    }
}

void RecordingDriver::SetMasterVolume(uint16_t volume) {
    if (auto set = Resolve<void (*)(uint16_t)>(handle_, "RecordingDriverSetMasterVolume")) set(volume);
}

void RecordingDriver::SetDriveMargin(uint16_t margin) {
    if (auto set = Resolve<void (*)(uint16_t)>(handle_, "RecordingDriverSetDriveMargin")) set(margin);
}

void RecordingDriver::Lack(std::initializer_list<std::string> entries) {
    {
        std::lock_guard<std::mutex> guard(hiddenLock);
        // Names add up over several calls and stay hidden until the destructor clears them.
        hiddenEntries.insert(hiddenEntries.end(), entries.begin(), entries.end());
    }
    SetModuleLoaderBackend(&filteringLoader);
}

std::vector<DriverCall> RecordingDriver::Calls() const {
    using GetCall = int32_t (*)(uint32_t, char *, uint32_t, uint32_t *, uint8_t *, uint32_t, uint32_t *);
    auto getCall = Resolve<GetCall>(handle_, "RecordingDriverGetCall");
    std::vector<DriverCall> calls;
    if (getCall == nullptr) return calls;
    for (uint32_t index = 0;; ++index) {
        char name[64];
        uint32_t args[4] = {};
        uint32_t byteCount = 0;
        // First pass: a zero capacity asks only for the byte count, along with name and arguments.
        // A negative result marks the end of the log; otherwise it must not exceed the four slots
        // of args.
        const int32_t argCount = getCall(index, name, sizeof name, args, nullptr, 0, &byteCount);
        if (argCount < 0) break;
        DriverCall call{name, std::vector<uint32_t>(args, args + argCount), std::vector<uint8_t>(byteCount)};
        getCall(index, nullptr, 0, nullptr, call.bytes.data(), byteCount, &byteCount);
        // The second pass rewrites byteCount, so the buffer may shrink but never grows: 10 then 6
        // leaves 6 bytes, 10 then 14 leaves 10.
        call.bytes.resize(std::min<size_t>(call.bytes.size(), byteCount));
        calls.push_back(std::move(call));
    }
    return calls;
}

std::vector<std::string> RecordingDriver::CallNames() const {
    std::vector<std::string> names;
    for (const DriverCall &call : Calls()) names.push_back(call.name);
    return names;
}

void RecordingDriver::ClearLog() {
    if (auto clear = Resolve<void (*)()>(handle_, "RecordingDriverClearLog")) clear();
}
