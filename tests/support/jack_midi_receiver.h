// A private JACK server on the dummy backend for one test program, a JACK input of the test's
// own, and on it a MIDI input that records every event reaching it. The server gets a name of
// its own, so it never meets another server on the machine; the process's JACK clients are
// pointed at it through JACK_DEFAULT_SERVER.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Runs a test's own libjack calls (opening, closing clients) where the library's run, on the
// sound system's thread: a lock that libjack leaves held there would stop any other thread for
// good. Fails the test program when the call does not come back within a minute.
void OnTheSoundSystemThread(std::function<void()> call);

class JackTestServer {
public:
    JackTestServer();  // starts jackd and waits until it answers
    ~JackTestServer(); // stops it
    // Ends jackd with `signal` (SIGTERM as a user stops it, SIGKILL as it crashes) and reaps it.
    void Stop(int signal);
    JackTestServer(const JackTestServer &) = delete;
    JackTestServer &operator=(const JackTestServer &) = delete;

    // False when jackd is not installed or did not come up; Why() says what happened.
    bool Running() const { return running_; }
    const std::string &Why() const { return why_; }

private:
    pid_t pid_ = -1;
    void *keeper_ = nullptr; // jack_client_t
    bool running_ = false;
    std::string why_;
};

// Where the system does not let a test program have a /dev/shm of its own, every JACK server
// and client of the user shares one metadata database there, and a server that stops deletes
// its files: a lock among the test programs, held shared while a program opens the database
// (a server starting, a child program that talks to JACK) and exclusive while a server stops.
class JackDatabaseInUse {
public:
    JackDatabaseInUse();
    ~JackDatabaseInUse();
    JackDatabaseInUse(const JackDatabaseInUse &) = delete;
    JackDatabaseInUse &operator=(const JackDatabaseInUse &) = delete;

private:
    int fd_;
};

// A JACK client of the test's own (its name made unique per process) with one input port "in"
// of the given type. From the constructor's activation to the destructor, cycle gets the port's
// buffer on JACK's thread; a member declared after what cycle uses. A client whose server went
// away is left as it is: calls into it would crash.
class JackTestInput {
public:
    using Cycle = void (*)(void *buffer, uint32_t frames, void *context);
    JackTestInput(const std::string &clientName, const char *portType, Cycle cycle, void *context);
    ~JackTestInput();
    JackTestInput(const JackTestInput &) = delete;
    JackTestInput &operator=(const JackTestInput &) = delete;

    bool Ready() const { return port_ != nullptr; }
    // The full JACK name of the input port ("client:in").
    std::string PortName() const;
    void *Client() const { return client_; } // jack_client_t

private:
    static int Process(uint32_t frames, void *self);
    static void ServerGone(void *self);
    void *client_ = nullptr; // jack_client_t
    std::atomic<bool> gone_{false};
    void *port_ = nullptr;   // jack_port_t, set before the process callback can run
    Cycle cycle_;
    void *context_;
};

class JackMidiReceiver {
public:
    explicit JackMidiReceiver(const std::string &clientName);

    bool Ready() const { return input_.Ready(); }
    // The full JACK name of the input port ("client:in").
    std::string PortName() const { return input_.PortName(); }
    // The events received so far, one byte string each.
    std::vector<std::vector<uint8_t>> Events();
    // Waits until `count` events have arrived (at most `limit`), then for a quiet spell in which
    // any stray extra event would show; returns the events.
    std::vector<std::vector<uint8_t>> WaitForEvents(size_t count,
                                                    std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    static void Receive(void *buffer, uint32_t frames, void *self);
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> events_;
    uint64_t arrivals_ = 0;
    JackTestInput input_;
};
