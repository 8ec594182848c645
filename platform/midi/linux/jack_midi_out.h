// A MIDI output on a JACK server straight through libjack: a client of this process with one
// output port, connected to one input. Messages go through a ring that the client's process
// cycle drains, so a send never waits for the server beyond a short bound, and a client whose
// server went away (its shutdown callback, or cycles that stop) is never called again: it is
// left as it is for the rest of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JackMidiOut {
public:
    // A client on the server this process's JACK clients reach; null when none answers.
    static std::unique_ptr<JackMidiOut> Create();
    // Plays out what is queued (within a bound), then closes, unless the server went away.
    ~JackMidiOut();
    JackMidiOut(const JackMidiOut &) = delete;
    JackMidiOut &operator=(const JackMidiOut &) = delete;

    // The server's MIDI inputs, as full port names, in the server's order.
    std::vector<std::string> Destinations() const;
    // Registers the output and connects it to `destination`; true once the connection carries
    // what is sent.
    bool Connect(const std::string &destination);
    // Queues one whole message or one piece of system exclusive (longer pieces go in several).
    // False when any of it was dropped: the server is gone, or no room came within the bound.
    bool Send(const uint8_t *bytes, size_t count);

    bool ServerGone() const;
    // Messages dropped so far, by Send or by a process cycle that could never carry them.
    uint64_t Dropped() const;

    struct Shared; // what JACK's threads reach; kept for good once the server is gone

private:
    explicit JackMidiOut(Shared *shared) : shared_(shared) {}
    bool WaitForCycles(unsigned cycles) const;
    Shared *shared_;
    uint64_t stalledAt_ = UINT64_MAX; // the cycle count when a send last gave up waiting
};
