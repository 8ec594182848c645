// Calls into the sound system that may wait for a server which went away, or assert on one.
#pragma once

#include <chrono>
#include <functional>

// Runs `call` on the sound system's own thread and waits for it at most `limit`; calls take
// their turn there, one after another, so a lock that libjack leaves held by that thread is still
// passed by the next. An abort() there (PortAudio's JACK interface asserts where a server
// vanished under it), or a bus error or segmentation fault (libjack reading a removed server's
// mapped files), parks the thread for good instead of ending the process. False when the call
// did not return in time or was parked: the next call starts a new thread. A late call may still
// return, so what it reaches must stay valid. A call made from within a call runs at once.
bool CallWithin(std::chrono::milliseconds limit, std::function<void()> call);
