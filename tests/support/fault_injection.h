// A platform backend that fails the Nth call of any kernel operation (memory, conventional
// memory, files, profile), counted across all of them, and forwards every other call to the
// real backend. A sweep fails call 1, 2, 3, ... of an operation until nothing fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FaultInjection {
public:
    FaultInjection();  // installs itself over the real kernel backends
    ~FaultInjection(); // puts the real ones back
    FaultInjection(const FaultInjection &) = delete;
    FaultInjection &operator=(const FaultInjection &) = delete;

    // Fail only call number n (1-based) from now on; 0 fails none.
    void FailCall(uint64_t n);
    // Fail every call to the named operation (for example "pageLock", "dosAlloc").
    void FailOperation(const std::string &name);
    uint64_t Calls() const;
    // Names of the operations called, in order.
    const std::vector<std::string> &Log() const;
};

// True when the named operation's call must fail; counts it. Used by the wrapping backends.
bool ShouldFail(const char *operation);
