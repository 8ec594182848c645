/*
 * Loads the synthesizer driver as a shared object and looks up the entries a host renders through.
 * The constructor does all the work and does not throw on a failed load: it leaves the reason in
 * error_ and returns before pull is assigned. The function pointers lead into the loaded driver,
 * so they must not be called once the object is destroyed.
 */
#include "host/hosted_driver.h"

#include <dlfcn.h>

#include <cstdlib>

#include "api/rered.h"

namespace {

// Where the library loads its driver from: $RERED_DRIVER_DIR, else its own folder.
std::string DriverFolder() {
    const char *configured = std::getenv("RERED_DRIVER_DIR");
    if (configured != nullptr && configured[0] != '\0') return configured;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void *>(&SQPOPEN), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string library = info.dli_fname;
    const size_t slash = library.rfind('/');
    // "/opt/lib/x.so" gives "/opt/lib" and "/x.so" gives "/"; a name without a slash gives an
    // empty string, which the constructor reports.
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : library.substr(0, slash);
}

} // namespace

HostedDriver::HostedDriver() {
    const std::string folder = DriverFolder();
    if (folder.empty()) {
        error_ = "cannot tell which folder the library was loaded from";
        return;
    }
    const std::string path = folder + "/" + RERED_DRIVER_FILE_NAME;
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of rendering.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror clears its message once read, so it is called a single time and kept.
        const char *why = ::dlerror();
        error_ = why != nullptr ? why : path + ": cannot be loaded";
        return;
    }
    auto pullEntry = reinterpret_cast<PullAudioFn>(::dlsym(handle_, RERED_DRIVER_PULL_ENTRY));
    sampleRate = reinterpret_cast<HostedSampleRateFn>(::dlsym(handle_, RERED_DRIVER_RATE_ENTRY));
    pullDelay = reinterpret_cast<PullDelayFn>(::dlsym(handle_, RERED_DRIVER_DELAY_ENTRY));
    getTrackLevel = reinterpret_cast<GetTrackLevelFn>(::dlsym(handle_, "ZLGETTRACKLEVEL"));
    setting = reinterpret_cast<SetSettingFn>(::dlsym(handle_, RERED_DRIVER_SETTING_ENTRY));
    openError = reinterpret_cast<OpenErrorFn>(::dlsym(handle_, RERED_DRIVER_OPEN_ERROR_ENTRY));
    if (pullEntry == nullptr || sampleRate == nullptr || pullDelay == nullptr || getTrackLevel == nullptr ||
        setting == nullptr || openError == nullptr) {
        error_ = path + " offers no rendering for hosts";
        return;
    }
    // Set last, after every entry was found; the other pointers may be filled in even when the
    // load is reported as failed.
    pull = pullEntry;
}

HostedDriver::~HostedDriver() {
    if (handle_ != nullptr) ::dlclose(handle_);
}
