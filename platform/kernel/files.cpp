// The front of the files: the old names forward to the backend in place.
#include "platform/kernel/files.h"

#include "platform/kernel/backend_slot.h"

namespace {

BackendSlot<FileBackend, RealFiles> slot;

} // namespace

const FileBackend *SetFileBackend(const FileBackend *backend) { return slot.Install(backend); }

namespace legacy {

HFILE _lopen(const char *path, int mode) { return slot.Current().open(path, mode); }
uint32_t _llseek(HFILE file, uint32_t offset, int origin) { return slot.Current().seek(file, offset, origin); }
uint32_t _hread(HFILE file, void *buffer, uint32_t count) { return slot.Current().read(file, buffer, count); }
HFILE _lclose(HFILE file) { return slot.Current().close(file); }

} // namespace legacy
