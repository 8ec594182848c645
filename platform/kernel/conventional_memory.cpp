/*
 * Takes blocks from the DOS pool until even the smallest request is refused, and strings them into
 * a list whose links sit in the blocks themselves, so a caller has to keep just the 16-bit head.
 * Releasing walks that list from the head and gives back each block.
 */
#include "platform/kernel/conventional_memory.h"

#include "platform/kernel/global_memory.h"
#include "platform/kernel/profile.h"

using namespace legacy;

namespace {
constexpr uint32_t FIRST_BLOCK_SIZE = 1048576;
constexpr uint32_t SMALLEST_BLOCK_SIZE = 512;
} // namespace

uint16_t ReserveConventionalMemory() {
    uint16_t head = 0;
    uint32_t size = FIRST_BLOCK_SIZE;
    while (size >= SMALLEST_BLOCK_SIZE) {
        const auto selector = static_cast<uint16_t>(GlobalDosAlloc(size) & 0xFFFF);
        uint8_t *block = selector != 0 ? static_cast<uint8_t *>(SelectorToPointer(selector)) : nullptr;
        if (block == nullptr) {
            // A block whose link cannot be written would be lost from the chain: give it back.
            if (selector != 0) GlobalDosFree(selector);
            // A granted size is asked for again until it is refused, so an untouched 640 KiB pool
            // gives 512 KiB, then 128 KiB, then nothing.
            size /= 2;
            continue;
        }
        block[0] = static_cast<uint8_t>(head); // the link is a little-endian word
        block[1] = static_cast<uint8_t>(head >> 8);
        head = selector;
    }
    return head;
}

void ReleaseConventionalMemory(uint16_t head) {
    while (head != 0) {
        // The link must be read before the free, which takes the block away.
        const auto *block = static_cast<const uint8_t *>(SelectorToPointer(head));
        uint16_t next = 0;
        if (block != nullptr) next = static_cast<uint16_t>(block[0] | block[1] << 8);
        GlobalDosFree(head);
        head = next;
    }
}

bool AvoidDosMemorySetting() { return GetPrivateProfileInt("VudOzaruvSetup", "AvoidDOSmem", 1, "ZOVAVODU.INI") != 0; }

uint16_t ReserveConventionalMemoryIfSet() { return AvoidDosMemorySetting() ? ReserveConventionalMemory() : 0; }
