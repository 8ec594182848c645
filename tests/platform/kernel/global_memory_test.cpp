/*
 * Blocks are taken from the global heap and from a bounded conventional pool, locked or turned
 * into pointers, then freed. Both tests that allocate end on a held-block count of zero, so a leak
 * in either store shows up.
 */
#include <gtest/gtest.h>

#include "platform/kernel/global_memory.h"

using namespace legacy;

TEST(GlobalMemory, HandleLifecycleLocksAndFrees) {
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 5000);
    ASSERT_NE(handle, 0);
    auto *data = static_cast<uint8_t *>(GlobalLock(handle));
    ASSERT_NE(data, nullptr);
    data[4999] = 7; // the whole size is usable
    EXPECT_EQ(GlobalPageLock(handle), 1);
    EXPECT_EQ(GlobalPageLock(handle), 2);
    EXPECT_EQ(GlobalPageUnlock(handle), 1);
    EXPECT_EQ(GlobalPageUnlock(handle), 0);
    // False here means no lock remains, not failure.
    EXPECT_FALSE(GlobalUnlock(handle)); // lock count back to 0
    EXPECT_EQ(GlobalFree(handle), 0);
    EXPECT_EQ(GlobalFree(handle), handle) << "a freed handle is unknown";
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalBlocksHeld(), 0u);
}

TEST(GlobalMemory, RefusesZeroSizeAndUnknownHandles) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0);
    EXPECT_EQ(GlobalPageLock(0), 0);
    EXPECT_EQ(GlobalLock(1234), nullptr);
}

TEST(ConventionalMemory, PoolIsBoundedAndGivenBack) {
    SetConventionalPoolSize(4096);
    // The low 16 bits are the selector, which SelectorToPointer and GlobalDosFree take.
    const uint16_t first = static_cast<uint16_t>(GlobalDosAlloc(3000));
    ASSERT_NE(first, 0);
    EXPECT_EQ(GlobalDosAlloc(2000), 0u) << "only 1096 bytes are left";
    // 4096 - 3000 = 1096, so this fits exactly, and the refused request took nothing.
    const uint16_t second = static_cast<uint16_t>(GlobalDosAlloc(1096));
    ASSERT_NE(second, 0);
    ASSERT_NE(SelectorToPointer(first), nullptr);
    EXPECT_EQ(GlobalDosFree(first), 0);
    EXPECT_EQ(GlobalDosFree(second), 0);
    // As with GlobalFree, a failed free hands back its argument.
    EXPECT_EQ(GlobalDosFree(second), second);
    EXPECT_EQ(ConventionalBlocksHeld(), 0u);
    // The pool size outlives this test, so the default is restored for later ones.
    SetConventionalPoolSize(DEFAULT_CONVENTIONAL_POOL);
}
