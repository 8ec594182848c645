// Calls into the sound system that may wait for a server which went away, or assert on one.
#pragma once

#include <chrono>
#include <functional>

// Runs `call` on a thread of its own and waits for it at most `limit`. An abort() on that
// thread (PortAudio's JACK interface asserts where a server vanished under it), or a bus error
// or segmentation fault (libjack reading a removed server's mapped files), parks the thread for
// good instead of ending the process. False when the call did not return in time or was parked;
// a late one may still return, so what it reaches must stay valid.
bool CallWithin(std::chrono::milliseconds limit, std::function<void()> call);
