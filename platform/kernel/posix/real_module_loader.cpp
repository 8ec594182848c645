// The real module loader: dlopen, from the places module_loader.h names only.
#include "platform/kernel/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

using namespace legacy;

namespace {

// Guards the module table. Not recursive, so code that may call back into the loader should not
// run under it.
std::mutex tableLock;
// Slot i holds the dlopen handle of module handle FIRST_MODULE_HANDLE + i; null = free.
std::vector<void *> modules;

// stat follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Without a slash or a dot name, the name cannot lead out of the folder it is appended to.
bool IsBareName(const char *fileName) {
    return fileName != nullptr && fileName[0] != '\0' && std::strchr(fileName, '/') == nullptr &&
           std::strcmp(fileName, ".") != 0 && std::strcmp(fileName, "..") != 0;
}

HMODULE16 RealLoad(const char *fileName) {
    if (!IsBareName(fileName)) return LOADER_FILE_NOT_FOUND;
    const std::string path = FindModule(fileName);
    if (path.empty()) return LOADER_FILE_NOT_FOUND;
    // RTLD_NOW makes a missing function symbol fail here rather than at its first call; RTLD_LOCAL
    // keeps the module's symbols from resolving those of modules loaded later. The table lock is
    // not held yet, as dlopen runs the module's initialisers.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return LOADER_BAD_FORMAT;
    std::lock_guard<std::mutex> guard(tableLock);
    // Freed slots are used first, so a handle number can come back for a different module.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (modules[i] == nullptr) {
            modules[i] = handle;
            return static_cast<HMODULE16>(FIRST_MODULE_HANDLE + i);
        }
    }
    // 65504 slots fit: the last handle is 32 + 65503 = 0xFFFF.
    if (modules.size() >= 0x10000u - FIRST_MODULE_HANDLE) {
        ::dlclose(handle);
        return LOADER_OUT_OF_MEMORY;
    }
    modules.push_back(handle);
    return static_cast<HMODULE16>(FIRST_MODULE_HANDLE + modules.size() - 1);
}

// The caller must hold tableLock.
void *Find(HMODULE16 module) {
    if (module < FIRST_MODULE_HANDLE) return nullptr;
    const size_t slot = module - FIRST_MODULE_HANDLE;
    return slot < modules.size() ? modules[slot] : nullptr;
}

void *RealGetProc(HMODULE16 module, const char *name) {
    if (name == nullptr) return nullptr;
    // Held through dlsym, so that RealFree cannot take the module out of the table and close it
    // midway.
    std::lock_guard<std::mutex> guard(tableLock);
    void *handle = Find(module);
    return handle != nullptr ? ::dlsym(handle, name) : nullptr;
}

void RealFree(HMODULE16 module) {
    // The slot is emptied under the lock, so of two frees of one handle just one reaches dlclose.
    // The close itself comes after the lock is dropped, because it may run the module's
    // finalisers.
    void *handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        handle = Find(module);
        if (handle == nullptr) return;
        modules[module - FIRST_MODULE_HANDLE] = nullptr;
    }
    ::dlclose(handle);
}

const ModuleLoaderBackend realBackend{RealLoad, RealGetProc, RealFree};

} // namespace

namespace {

// The folder named by $RERED_DRIVER_DIR; null when it is unset or empty.
const char *ConfiguredFolder() {
    const char *configured = std::getenv("RERED_DRIVER_DIR");
    return configured != nullptr && configured[0] != '\0' ? configured : nullptr;
}

} // namespace

// A configured folder replaces the other places: if the file is not there, the search ends
// empty-handed. Otherwise code in /opt/a/lib.so looks for /opt/a/NAME, then /opt/a/rered/NAME.
// fileName must not be null.
std::string FindModuleBeside(const std::string &codeFile, const char *fileName) {
    if (const char *configured = ConfiguredFolder()) {
        const std::string path = std::string(configured) + "/" + fileName;
        return IsRegularFile(path) ? path : std::string();
    }
    const size_t slash = codeFile.rfind('/');
    // A bare name means the code was found on a search path: no folder we can vouch for.
    if (slash == std::string::npos) return {};
    const std::string folder = codeFile.substr(0, slash);
    // Beside the library in a build tree; in its own subfolder once installed into a libdir.
    for (const std::string &path : {folder + "/" + fileName, folder + "/rered/" + fileName}) {
        if (IsRegularFile(path)) return path;
    }
    return {};
}

// Searches nothing itself; it words the same choice of places as FindModuleBeside, so the two must
// change together.
std::string ModuleSearchPlaces(const std::string &codeFile, const char *fileName) {
    if (const char *configured = ConfiguredFolder()) {
        return std::string(fileName) + " is not in $RERED_DRIVER_DIR (" + configured + ")";
    }
    return std::string(fileName) + " is neither beside " + codeFile + " nor in rered/ there";
}

std::string FindModule(const char *fileName) {
    Dl_info info{};
    // Asks the dynamic loader which file this very function was loaded from, so the search starts
    // at the library's folder and not the host program's.
    if (::dladdr(reinterpret_cast<const void *>(&FindModule), &info) == 0 || info.dli_fname == nullptr) return {};
    return FindModuleBeside(info.dli_fname, fileName);
}

const ModuleLoaderBackend &RealModuleLoader() { return realBackend; }

size_t ModulesHeld() {
    std::lock_guard<std::mutex> guard(tableLock);
    size_t held = 0;
    for (void *handle : modules) held += handle != nullptr ? 1 : 0;
    return held;
}
