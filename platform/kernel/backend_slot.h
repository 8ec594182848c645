// Where a front finds its backend: the real one until another is installed. Starts empty at
// compile time, so a call during another file's static initialisation still reaches the real
// backend.
#pragma once

#include <atomic>

template <typename Backend, const Backend &(*Real)()> class BackendSlot {
public:
    const Backend &Current() const {
        const Backend *installed = installed_.load();
        return installed != nullptr ? *installed : Real();
    }
    // Installs a backend (null: the real one) and returns the one it replaces.
    const Backend *Install(const Backend *backend) {
        const Backend *previous = installed_.exchange(backend);
        return previous != nullptr ? previous : &Real();
    }

private:
    std::atomic<const Backend *> installed_{nullptr};
};
