/*
 * Wraps the real memory, file and profile backends in tables whose entries, close and
 * selectorToPointer excepted, ask ShouldFail first and forward only when it says no. They share
 * one file-wide plan, which holds the call count, the failure settings and the log. The
 * constructor clears the plan and installs the tables, and the destructor undoes both, so only one
 * FaultInjection may live at a time.
 */
#include "tests/support/fault_injection.h"

#include <optional>

#include "platform/kernel/files.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/profile.h"

using namespace legacy;

namespace {

struct Plan {
    uint64_t calls = 0;
    // Absolute call number to fail, compared with calls; 0 means none.
    uint64_t failAt = 0;
    std::vector<std::string> failing;
    std::vector<std::string> log;
} plan;

const GlobalMemoryBackend &Memory() { return RealGlobalMemory(); }
const FileBackend &Files() { return RealFiles(); }

// A forced failure answers as the operation itself would on error: 0, null or false for most, but
// the handle or selector passed in for free and dosFree, where 0 means success.
const GlobalMemoryBackend faultyMemory{
    [](uint16_t flags, uint32_t size) -> HGLOBAL { return ShouldFail("alloc") ? 0 : Memory().alloc(flags, size); },
    [](HGLOBAL h) -> void * { return ShouldFail("lock") ? nullptr : Memory().lock(h); },
    [](HGLOBAL h) -> uint16_t { return ShouldFail("pageLock") ? 0 : Memory().pageLock(h); },
    [](HGLOBAL h) -> uint16_t { return ShouldFail("pageUnlock") ? 0 : Memory().pageUnlock(h); },
    [](HGLOBAL h) -> bool { return ShouldFail("unlock") ? false : Memory().unlock(h); },
    [](HGLOBAL h) -> HGLOBAL { return ShouldFail("free") ? h : Memory().free(h); },
    [](uint32_t size) -> uint32_t { return ShouldFail("dosAlloc") ? 0 : Memory().dosAlloc(size); },
    [](uint16_t s) -> uint16_t { return ShouldFail("dosFree") ? s : Memory().dosFree(s); },
    [](uint16_t s) -> void * { return Memory().selectorToPointer(s); },
};

const FileBackend faultyFiles{
    [](const char *path, int mode) -> HFILE { return ShouldFail("open") ? HFILE_ERROR : Files().open(path, mode); },
    [](HFILE f, uint32_t offset, int origin) -> uint32_t {
        return ShouldFail("seek") ? FILE_POSITION_ERROR : Files().seek(f, offset, origin);
    },
    [](HFILE f, void *buffer, uint32_t count) -> uint32_t {
        return ShouldFail("read") ? FILE_READ_ERROR : Files().read(f, buffer, count);
    },
    [](HFILE f) -> HFILE { return Files().close(f); }, // a close always releases the descriptor
};

const ProfileBackend faultyProfile{[](const char *fileName) -> std::optional<std::string> {
    if (ShouldFail("readProfile")) return std::nullopt;
    return RealProfile().readFile(fileName);
}};

} // namespace

bool ShouldFail(const char *operation) {
    // Counted and logged before the decision, so a failed call is in the log too.
    ++plan.calls;
    plan.log.emplace_back(operation);
    if (plan.failAt != 0 && plan.calls == plan.failAt) return true;
    for (const std::string &name : plan.failing) {
        if (name == operation) return true;
    }
    return false;
}

FaultInjection::FaultInjection() {
    plan = Plan{};
    SetGlobalMemoryBackend(&faultyMemory);
    SetFileBackend(&faultyFiles);
    SetProfileBackend(&faultyProfile);
}

FaultInjection::~FaultInjection() {
    SetGlobalMemoryBackend(nullptr);
    SetFileBackend(nullptr);
    SetProfileBackend(nullptr);
    plan = Plan{};
}

void FaultInjection::FailCall(uint64_t n) {
    // Relative to the calls made so far: after 5 calls, FailCall(2) sets 7, and the second call
    // from here fails.
    plan.failAt = n == 0 ? 0 : plan.calls + n;
}
void FaultInjection::FailOperation(const std::string &name) { plan.failing.push_back(name); }
uint64_t FaultInjection::Calls() const { return plan.calls; }
const std::vector<std::string> &FaultInjection::Log() const { return plan.log; }
