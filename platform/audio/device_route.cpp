/*
 * Stands between a device's callback thread and the render it calls. One mutex covers both the
 * render call and its replacement, so an owner may free its data once Route has returned.
 */
#include "platform/audio/device_route.h"

#include <algorithm>
#include <vector>

namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Never destroyed, not even at exit: a kept route's callback may still be running then.
std::mutex keptMutex;
auto &kept = *new std::vector<std::unique_ptr<DeviceRoute>>;

} // namespace

void DeviceRoute::Pull(float *interleaved, size_t frames) {
    MarkCalled();
    // The audio thread must not wait for a lock; if Route holds it, this period is silent.
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (lock.owns_lock() && render != nullptr) {
        render(user, interleaved, frames);
    } else {
        std::fill(interleaved, interleaved + frames * static_cast<size_t>(channels), 0.0f);
    }
}

void DeviceRoute::Route(RenderCallback newRender, void *newUser) {
    // Waits for a render in progress, so calling this from within render would deadlock.
    std::lock_guard<std::mutex> guard(mutex);
    render = newRender;
    user = newUser;
}

void DeviceRoute::MarkCalled() { lastCallNs.store(SteadyNs(), std::memory_order_relaxed); }

bool DeviceRoute::QuietFor(std::chrono::milliseconds limit) const {
    // lastCallNs starts at 0, so a route never marked counts as quiet since the clock's epoch.
    return std::chrono::nanoseconds(SteadyNs() - lastCallNs.load(std::memory_order_relaxed)) >= limit;
}

void KeepForGood(std::unique_ptr<DeviceRoute> route) {
    // Detached first: a late callback then finds no render and plays silence.
    route->Route(nullptr, nullptr);
    std::lock_guard<std::mutex> guard(keptMutex);
    kept.push_back(std::move(route));
}
