// The real global memory: handles over the C heap, pages pinned with mlock where allowed.
#include "platform/kernel/global_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <vector>

using namespace legacy;

namespace {

// A table entry; null data marks it free for reuse, whatever the other fields hold.
struct Block {
    uint8_t *data = nullptr;
    uint32_t size = 0;
    uint16_t lockCount = 0;
    uint16_t pageLockCount = 0;
    bool pinned = false; // mlock succeeded for this block
};

// Handles index the table; slot 0 stays unused so that 0 means "no handle".
class HandleTable {
public:
    // Reuses the lowest free slot before growing, so a freed handle's number soon names another
    // block. Returns 0 when the table is full, and the caller then still owns data. Growing may
    // move the entries, so a pointer from Find must not be kept across an Add.
    uint16_t Add(uint8_t *data, uint32_t size) {
        for (size_t i = 1; i < blocks_.size(); ++i) {
            if (blocks_[i].data == nullptr) {
                blocks_[i] = Block{data, size};
                return static_cast<uint16_t>(i);
            }
        }
        // The size counts the unused slot 0: at 65536 entries the last handle is 0xFFFF, and one
        // more would wrap to 0.
        if (blocks_.size() > 0xFFFF) return 0;
        if (blocks_.empty()) blocks_.emplace_back();
        blocks_.push_back(Block{data, size});
        return static_cast<uint16_t>(blocks_.size() - 1);
    }
    Block *Find(uint16_t handle) {
        if (handle == 0 || handle >= blocks_.size() || blocks_[handle].data == nullptr) return nullptr;
        return &blocks_[handle];
    }
    size_t Held() const {
        size_t held = 0;
        for (const Block &block : blocks_) held += block.data != nullptr ? 1 : 0;
        return held;
    }

private:
    std::vector<Block> blocks_;
};

// Guards both tables and the pool counters. The table's own methods take no lock, so their callers
// must hold this one, for as long as they use a Block pointer from Find.
std::mutex tableLock;
HandleTable globalBlocks;
HandleTable dosBlocks;
uint32_t dosPoolSize = DEFAULT_CONVENTIONAL_POOL;
uint32_t dosPoolUsed = 0;

// The flags are ignored; the memory is zeroed and never moves, whatever was asked for.
HGLOBAL RealAlloc(uint16_t, uint32_t size) {
    if (size == 0) return 0;
    auto *data = static_cast<uint8_t *>(std::calloc(size, 1));
    if (data == nullptr) return 0;
    std::lock_guard<std::mutex> guard(tableLock);
    const uint16_t handle = globalBlocks.Add(data, size);
    // The table took no ownership, so the memory would leak if it were not freed here.
    if (handle == 0) std::free(data);
    return handle;
}

void *RealLock(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = globalBlocks.Find(handle);
    if (block == nullptr) return nullptr;
    // The count does not pin anything or hold off RealFree; it just feeds the result of
    // RealUnlock.
    ++block->lockCount;
    return block->data;
}

uint16_t RealPageLock(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = globalBlocks.Find(handle);
    // A count at its ceiling is refused, since one more would wrap to 0 and read as unlocked.
    if (block == nullptr || block->pageLockCount == 0xFFFF) return 0;
    // Best effort: a lock refused for RLIMIT_MEMLOCK must not make a large song fail.
    if (block->pageLockCount == 0) block->pinned = mlock(block->data, block->size) == 0;
    // The count rises even when mlock was refused; pinned alone remembers whether there is
    // anything to undo.
    return ++block->pageLockCount;
}

uint16_t RealPageUnlock(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = globalBlocks.Find(handle);
    if (block == nullptr || block->pageLockCount == 0) return 0;
    // Just the last unlock releases the pages: after two page locks the first call returns 1 and
    // leaves them pinned. A result of 0 means either fully unlocked or a failed call.
    if (--block->pageLockCount == 0 && block->pinned) {
        munlock(block->data, block->size);
        block->pinned = false;
    }
    return block->pageLockCount;
}

bool RealUnlock(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = globalBlocks.Find(handle);
    if (block == nullptr || block->lockCount == 0) return false;
    // True means still locked by someone; false covers both the last unlock and a block that was
    // not locked.
    return --block->lockCount != 0;
}

HGLOBAL RealFree(HGLOBAL handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = globalBlocks.Find(handle);
    if (block == nullptr) return handle;
    // Unpin while the address is still ours: free does not undo mlock, and the heap may hand the
    // pages to others.
    if (block->pinned) munlock(block->data, block->size);
    std::free(block->data);
    *block = Block{};
    return 0;
}

uint32_t RealDosAlloc(uint32_t size) {
    std::lock_guard<std::mutex> guard(tableLock);
    // The pool may have been shrunk below what is in use, and the subtraction would then wrap to a
    // huge number, so that case is tested first. With 512 of 640 KiB used, 128 KiB still fits and
    // 256 KiB is refused.
    if (size == 0 || dosPoolUsed > dosPoolSize || size > dosPoolSize - dosPoolUsed) return 0;
    auto *data = static_cast<uint8_t *>(std::calloc(size, 1));
    if (data == nullptr) return 0;
    const uint16_t selector = dosBlocks.Add(data, size);
    if (selector == 0) {
        std::free(data);
        return 0;
    }
    // Charged only once the block is in the table, so the failures above leave the pool as it was.
    dosPoolUsed += size;
    return selector;
}

uint16_t RealDosFree(uint16_t selector) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = dosBlocks.Find(selector);
    if (block == nullptr) return selector;
    // The size must be read before the entry is cleared below, or the pool would never get its
    // bytes back.
    dosPoolUsed -= block->size;
    std::free(block->data);
    *block = Block{};
    return 0;
}

void *RealSelectorToPointer(uint16_t selector) {
    std::lock_guard<std::mutex> guard(tableLock);
    Block *block = dosBlocks.Find(selector);
    return block != nullptr ? block->data : nullptr;
}

const GlobalMemoryBackend realBackend{RealAlloc,  RealLock,    RealPageLock, RealPageUnlock,       RealUnlock,
                                      RealFree,   RealDosAlloc, RealDosFree,  RealSelectorToPointer};

} // namespace

const GlobalMemoryBackend &RealGlobalMemory() { return realBackend; }

// Blocks already granted stay valid under a smaller pool; new requests are refused until enough
// has been freed.
void SetConventionalPoolSize(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(tableLock);
    dosPoolSize = bytes;
}

size_t GlobalBlocksHeld() {
    std::lock_guard<std::mutex> guard(tableLock);
    return globalBlocks.Held();
}

size_t ConventionalBlocksHeld() {
    std::lock_guard<std::mutex> guard(tableLock);
    return dosBlocks.Held();
}
