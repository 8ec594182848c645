/*
 * Finds the file the loaded library came from by looking up the address of one of its functions,
 * and takes the version from that file's name.
 */
#include "host/library_version.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <rered/rered.h>

LibraryVersion LoadedLibraryVersion() {
    LibraryVersion found{"unknown", "unknown"};
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void *>(&SQPOPEN), &info) == 0 || info.dli_fname == nullptr) return found;
    char resolved[PATH_MAX];
    found.file = ::realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    // Without a '/', npos + 1 wraps to 0 and the whole name is kept.
    const std::string name = found.file.substr(found.file.rfind('/') + 1);
    const std::string prefix = "librered.so.";
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) found.version = name.substr(prefix.size());
    return found;
}
