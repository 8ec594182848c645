// A contained call comes back within its bound however the call ends: returning, running on,
// aborting, or faulting on memory the sound system lost; the process goes on either way.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sound_system/linux/contained_call.h"

namespace {

using namespace std::chrono_literals;

// A page of a file mapped, then the file cut to nothing: as libjack's view of the files of a
// server that went away. Reading it is a bus error.
const volatile char *PageOfARemovedFile() {
    char path[] = "/tmp/rered-contained-XXXXXX";
    const int file = ::mkstemp(path);
    if (file < 0) return nullptr;
    ::unlink(path);
    const long page = ::sysconf(_SC_PAGESIZE);
    void *mapped = MAP_FAILED;
    if (::ftruncate(file, page) == 0) mapped = ::mmap(nullptr, page, PROT_READ, MAP_SHARED, file, 0);
    if (mapped != MAP_FAILED && ::ftruncate(file, 0) != 0) mapped = MAP_FAILED;
    ::close(file);
    return mapped == MAP_FAILED ? nullptr : static_cast<const volatile char *>(mapped);
}

const volatile char *UnreadablePage() {
    void *mapped = ::mmap(nullptr, ::sysconf(_SC_PAGESIZE), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<const volatile char *>(mapped);
}

struct Ending {
    const char *name;
    std::function<void()> call;
    bool returns;
};

TEST(ContainedCall, ComesBackWithinItsBoundHoweverTheCallEnds) {
    const volatile char *removed = PageOfARemovedFile();
    const volatile char *unreadable = UnreadablePage();
    ASSERT_NE(removed, nullptr);
    ASSERT_NE(unreadable, nullptr);
    const Ending endings[] = {
        {"returns", [] {}, true},
        {"runs on", [] { std::this_thread::sleep_for(2s); }, false},
        {"aborts", [] { std::abort(); }, false},
        {"bus error", [removed] { static_cast<void>(removed[0]); }, false},
        {"segmentation fault", [unreadable] { static_cast<void>(unreadable[0]); }, false},
    };
    for (const Ending &ending : endings) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CallWithin(300ms, ending.call), ending.returns) << ending.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << ending.name;
    }
    // Calls after a parked one still run and return.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(CallWithin(1s, [ran] { ran->store(true); }));
    EXPECT_TRUE(ran->load());
}

// As libjack's open does when it fails with an exception: its recursive lock is left held by the
// thread that called it. Every later call must still get past it.
TEST(ContainedCall, ALockLeftHeldByOneCallIsPassedByTheNext) {
    static std::recursive_mutex &leftHeld = *new std::recursive_mutex;
    ASSERT_TRUE(CallWithin(1s, [] { leftHeld.lock(); }));
    for (int call = 0; call < 3; ++call) {
        auto passed = std::make_shared<std::atomic<bool>>(false);
        EXPECT_TRUE(CallWithin(1s, [passed] {
            const std::lock_guard<std::recursive_mutex> guard(leftHeld);
            passed->store(true);
        })) << call;
        EXPECT_TRUE(passed->load()) << call;
    }
}

} // namespace
