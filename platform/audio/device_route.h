// What a device's callback thread reaches: the render it calls, guarded so that render is never
// called once its owner has let go of it, and when the callback last ran (a server that went
// away stops calling it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio/audio_output.h"

struct DeviceRoute {
    explicit DeviceRoute(int channelCount) : channels(channelCount) {}
    const int channels;
    std::mutex mutex; // held by the callback while it renders and by whoever changes render
    RenderCallback render = nullptr;
    void *user = nullptr;
    std::atomic<int64_t> lastCallNs{0}; // steady clock

    // On the callback's thread: render's frames, or silence while render is being changed.
    void Pull(float *interleaved, size_t frames);
    // Render is called from the next callback on (null: never again).
    void Route(RenderCallback newRender, void *newUser);
    void MarkCalled();
    bool QuietFor(std::chrono::milliseconds limit) const;
};

// A route whose device went away with its callback thread possibly still alive: kept, without
// a render, for the rest of the process.
void KeepForGood(std::unique_ptr<DeviceRoute> route);
