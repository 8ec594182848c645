// The front of global memory: the old names forward to the backend in place.
#include "platform/kernel/global_memory.h"

#include "platform/kernel/backend_slot.h"

namespace {

// One slot serves global and DOS memory alike, so installing a backend switches both at once. Each
// call looks the backend up afresh: a handle taken before a switch goes to the new backend
// afterwards.
BackendSlot<GlobalMemoryBackend, RealGlobalMemory> slot;

} // namespace

// The slot keeps the pointer, not a copy, so the backend must outlive its time in place.
const GlobalMemoryBackend *SetGlobalMemoryBackend(const GlobalMemoryBackend *backend) { return slot.Install(backend); }

namespace legacy {

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t size) { return slot.Current().alloc(flags, size); }
void *GlobalLock(HGLOBAL handle) { return slot.Current().lock(handle); }
uint16_t GlobalPageLock(HGLOBAL handle) { return slot.Current().pageLock(handle); }
uint16_t GlobalPageUnlock(HGLOBAL handle) { return slot.Current().pageUnlock(handle); }
bool GlobalUnlock(HGLOBAL handle) { return slot.Current().unlock(handle); }
HGLOBAL GlobalFree(HGLOBAL handle) { return slot.Current().free(handle); }
// Selectors are numbered apart from global handles in the real backend, so pass them to
// GlobalDosFree and never to GlobalFree.
uint32_t GlobalDosAlloc(uint32_t size) { return slot.Current().dosAlloc(size); }
uint16_t GlobalDosFree(uint16_t selector) { return slot.Current().dosFree(selector); }
void *SelectorToPointer(uint16_t selector) { return slot.Current().selectorToPointer(selector); }

} // namespace legacy
