/*
 * Finds the driver beside the library, loads it and resolves its entry points into public function
 * pointers. The constructor publishes pull last, after the required entries are known to be there,
 * so Loaded vouches for that whole set. On failure error_ holds the reason, and callers must check
 * Loaded before they use the pointers.
 */
#include "render/hosted_driver.h"

#include <dlfcn.h>

#include <rered/rered.h>
#include "platform/kernel/module_loader.h"

namespace {

// The driver the library itself loads: found the library's way, from the library's own file.
std::string DriverPath(std::string &error) {
    Dl_info info{};
    // dladdr maps an address to the file it was loaded from, so a function that lives in the
    // library leads to the library's path.
    if (::dladdr(reinterpret_cast<const void *>(&SQPOPEN), &info) == 0 || info.dli_fname == nullptr) {
        error = "cannot tell which file the library was loaded from";
        return {};
    }
    std::string path = FindModuleBeside(info.dli_fname, RERED_DRIVER_FILE_NAME);
    if (path.empty()) error = ModuleSearchPlaces(info.dli_fname, RERED_DRIVER_FILE_NAME);
    return path;
}

} // namespace

HostedDriver::HostedDriver() {
    const std::string path = DriverPath(error_);
    if (path.empty()) return;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a render;
    // RTLD_LOCAL keeps the driver's symbols out of later lookups.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = ::dlerror();
        error_ = why != nullptr ? why : path + ": cannot be loaded";
        return;
    }
    auto pullEntry = reinterpret_cast<PullAudioFn>(::dlsym(handle_, RERED_DRIVER_PULL_ENTRY));
    sampleRate = reinterpret_cast<HostedSampleRateFn>(::dlsym(handle_, RERED_DRIVER_RATE_ENTRY));
    pullDelay = reinterpret_cast<PullDelayFn>(::dlsym(handle_, RERED_DRIVER_DELAY_ENTRY));
    getTrackLevel = reinterpret_cast<GetTrackLevelFn>(::dlsym(handle_, RERED_DRIVER_LEVELS_ENTRY));
    setting = reinterpret_cast<SetSettingFn>(::dlsym(handle_, RERED_DRIVER_SETTING_ENTRY));
    openError = reinterpret_cast<OpenErrorFn>(::dlsym(handle_, RERED_DRIVER_OPEN_ERROR_ENTRY));
    outputState = reinterpret_cast<OutputStateFn>(::dlsym(handle_, RERED_DRIVER_OUTPUT_ENTRY));
    soundFont = reinterpret_cast<SoundFontFn>(::dlsym(handle_, RERED_DRIVER_SOUND_FONT_ENTRY));
    setMasterVolume = reinterpret_cast<SetMasterVolumeFn>(::dlsym(handle_, RERED_DRIVER_SET_VOLUME_ENTRY));
    pullStems = reinterpret_cast<PullStemsFn>(::dlsym(handle_, RERED_DRIVER_PULL_STEMS_ENTRY));
    received = reinterpret_cast<ReceivedMessagesFn>(::dlsym(handle_, RERED_DRIVER_RECEIVED_ENTRY));
    // pullStems and received are not tested, so callers must check those two for null. On failure
    // handle_ stays set and the destructor closes it.
    if (pullEntry == nullptr || sampleRate == nullptr || pullDelay == nullptr || getTrackLevel == nullptr ||
        setting == nullptr || openError == nullptr || outputState == nullptr || soundFont == nullptr || setMasterVolume == nullptr) {
        error_ = path + " offers no rendering for hosts";
        return;
    }
    pull = pullEntry;
}

std::string HostedDriver::SoundFont() const {
    if (!Loaded()) return {};
    std::string path(soundFont(nullptr, 0), '\0');
    // The first call, without a buffer, gave the length; this one fills the string, with the + 1
    // making room for the terminator.
    soundFont(path.data(), static_cast<uint32_t>(path.size() + 1));
    return path;
}

HostedDriver::~HostedDriver() {
    if (handle_ != nullptr) ::dlclose(handle_);
}
