// Waiting on a JACK server's process cycles, from a client of our own.
#pragma once

#include <chrono>
#include <string>

// Returns once the server has begun `cycles` new process cycles after the call, or at `limit`,
// or at once when the server cannot be reached. A connection made before the call is in the
// graph of the second new cycle; a message queued before the call has gone out once the
// second new cycle has begun, since each cycle starts only after the last one finished.
void WaitForJackCycles(const std::string &clientName, unsigned cycles, std::chrono::milliseconds limit);
