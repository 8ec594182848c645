// The front of module loading: the old names forward to the backend in place.
#include "platform/kernel/module_loader.h"

#include "platform/kernel/backend_slot.h"

namespace {

BackendSlot<ModuleLoaderBackend, RealModuleLoader> slot;

} // namespace

const ModuleLoaderBackend *SetModuleLoaderBackend(const ModuleLoaderBackend *backend) { return slot.Install(backend); }

namespace legacy {

HMODULE16 LoadLibrary(const char *fileName) { return slot.Current().load(fileName); }
void *GetProcAddress(HMODULE16 module, const char *name) { return slot.Current().getProc(module, name); }
void FreeLibrary(HMODULE16 module) { slot.Current().free(module); }

} // namespace legacy
