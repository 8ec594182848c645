// Global memory with 16-bit handles, page locking, and the bounded conventional-memory pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/types.h"

namespace legacy {

constexpr uint16_t GMEM_MOVEABLE = 0x0002;
constexpr uint16_t GMEM_DDESHARE = 0x2000;

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t size);
void *GlobalLock(HGLOBAL handle);
// The new page-lock count; 0 on failure.
uint16_t GlobalPageLock(HGLOBAL handle);
uint16_t GlobalPageUnlock(HGLOBAL handle);
bool GlobalUnlock(HGLOBAL handle);
// 0 on success, the handle on failure.
HGLOBAL GlobalFree(HGLOBAL handle);

// Selector in the low word, 0 on refusal; the high word (a real-mode segment) is unused.
uint32_t GlobalDosAlloc(uint32_t size);
// 0 on success, the selector on failure.
uint16_t GlobalDosFree(uint16_t selector);
// Address of a conventional-memory block's first byte; null for an unknown selector.
void *SelectorToPointer(uint16_t selector);

} // namespace legacy

struct GlobalMemoryBackend {
    legacy::HGLOBAL (*alloc)(uint16_t flags, uint32_t size);
    void *(*lock)(legacy::HGLOBAL handle);
    uint16_t (*pageLock)(legacy::HGLOBAL handle);
    uint16_t (*pageUnlock)(legacy::HGLOBAL handle);
    bool (*unlock)(legacy::HGLOBAL handle);
    legacy::HGLOBAL (*free)(legacy::HGLOBAL handle);
    uint32_t (*dosAlloc)(uint32_t size);
    uint16_t (*dosFree)(uint16_t selector);
    void *(*selectorToPointer)(uint16_t selector);
};

const GlobalMemoryBackend &RealGlobalMemory();
// Installs a backend (null: the real one) and returns the one it replaces.
const GlobalMemoryBackend *SetGlobalMemoryBackend(const GlobalMemoryBackend *backend);

// The real backend's conventional-memory pool: 640 KiB unless set otherwise.
constexpr uint32_t DEFAULT_CONVENTIONAL_POOL = 640 * 1024;
void SetConventionalPoolSize(uint32_t bytes);
// Blocks and bytes the real backends hold now; tests check that a failure left nothing held.
size_t GlobalBlocksHeld();
size_t ConventionalBlocksHeld();
