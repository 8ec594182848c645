// The version of the librered this program runs with. The library exports its 23 functions and
// nothing else, so the version is read off the file the dynamic loader took it from
// (librered.so.1.0.0), which also says which library that was.
#pragma once

#include <string>

struct LibraryVersion {
    std::string version; // "1.0.0"; "unknown" when the file name carries none
    std::string file;    // the library's file, links resolved
};

LibraryVersion LoadedLibraryVersion();
