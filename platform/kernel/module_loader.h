// Dynamic loading the old way: module handles of 16 bits, entry points resolved by name.
// A module is looked up by its bare file name in places fixed relative to the library only:
// $RERED_DRIVER_DIR when set, else the folder that holds the library's own code, else its
// rered/ subfolder (the installed layout); never the current directory or a search path, so
// that nothing can slip code in from wherever a host happens to run.
#pragma once

#include <string>

#include "platform/kernel/types.h"

// The loader's error codes: a "handle" below 32 is a failure.
constexpr legacy::HMODULE16 LOADER_OUT_OF_MEMORY = 0;
constexpr legacy::HMODULE16 LOADER_FILE_NOT_FOUND = 2;
constexpr legacy::HMODULE16 LOADER_BAD_FORMAT = 11;
constexpr legacy::HMODULE16 FIRST_MODULE_HANDLE = 32;

namespace legacy {

HMODULE16 LoadLibrary(const char *fileName);
// Null when the module is unknown or does not export the name.
void *GetProcAddress(HMODULE16 module, const char *name);
// Handles below 32 and unknown handles are ignored.
void FreeLibrary(HMODULE16 module);

} // namespace legacy

// The path a module of that bare name is loaded from, for code loaded from codeFile (as the
// dynamic loader names it); empty when there is no such file. Hosts that load the driver
// themselves pass the library's file so that they find the same one.
std::string FindModuleBeside(const std::string &codeFile, const char *fileName);
// Why FindModuleBeside found nothing: the places it looked, in words.
std::string ModuleSearchPlaces(const std::string &codeFile, const char *fileName);
// The same for the code that holds this loader.
std::string FindModule(const char *fileName);

struct ModuleLoaderBackend {
    legacy::HMODULE16 (*load)(const char *fileName);
    void *(*getProc)(legacy::HMODULE16 module, const char *name);
    void (*free)(legacy::HMODULE16 module);
};

const ModuleLoaderBackend &RealModuleLoader();
// Installs a backend (null: the real one) and returns the one it replaces.
const ModuleLoaderBackend *SetModuleLoaderBackend(const ModuleLoaderBackend *backend);
// Modules the real backend holds now; tests check that a failure left nothing loaded.
size_t ModulesHeld();
