// libjack ends a client's thread by cancelling it asynchronously, and a cancellation that lands
// inside a process callback unwinds through destructors that may not throw, which ends the whole
// process. Registered as CancellationHeldOff<Body>, a callback's body runs with cancellation held
// off; a cancellation that came meanwhile takes effect after it, when no object of ours is alive.
#pragma once

#include <jack/types.h>
#include <pthread.h>

template <int (*Body)(jack_nframes_t, void *)> int CancellationHeldOff(jack_nframes_t frames, void *data) {
    int before = PTHREAD_CANCEL_ENABLE;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before);
    const int result = Body(frames, data);
    ::pthread_setcancelstate(before, nullptr);
    return result;
}
