#include "tests/support/jack_midi_receiver.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/sound_system/linux/contained_call.h"
#include "platform/sound_system/sound_system.h"

namespace {

// Our own JACK calls that outran their bounds end within this, and the test's clients wait them out.
constexpr std::chrono::seconds testTurnLimit{30};


// Every JACK server and client of a user shares one metadata database and one shared-memory
// registry under /dev/shm, and a server that stops deletes the database files from under
// the others: a test program that starts private servers beside other test programs gets a
// /dev/shm of its own, for itself and its children, where the system allows it.
bool PrivateSharedMemory() {
    static const bool done = [] {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // Only with the mounts private may the new one be made: it must not reach the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
    }();
    return done;
}

int LockServers(int how) {
    const int fd = ::open("/tmp/rered-jack-servers.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        while (::flock(fd, how) != 0 && errno == EINTR) {
        }
    }
    return fd;
}

class ServersLock {
public:
    explicit ServersLock(int how) : fd_(LockServers(how)) {}
    ~ServersLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ServersLock(const ServersLock &) = delete;
    ServersLock &operator=(const ServersLock &) = delete;

private:
    int fd_;
};

void Quiet(const char *) {}

} // namespace

// A call that never comes back ends the program, naming the failure, since what it reaches
// would not outlive a return.
void OnTheSoundSystemThread(std::function<void()> call) {
    if (CallWithin(std::chrono::seconds(60), std::move(call))) return;
    ADD_FAILURE() << "a JACK client of the test did not open or close within 60 s";
    std::fflush(stdout);
    std::_Exit(1);
}

JackDatabaseInUse::JackDatabaseInUse() : fd_(PrivateSharedMemory() ? -1 : LockServers(LOCK_SH)) {}

JackDatabaseInUse::~JackDatabaseInUse() {
    if (fd_ >= 0) ::close(fd_);
}

JackTestServer::JackTestServer() {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    const JackDatabaseInUse opening;
    const std::string name = "rered-test-" + std::to_string(::getpid());
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    pid_ = ::fork();
    if (pid_ == 0) {
        const std::string log = "/tmp/" + name + ".log";
        if (std::freopen(log.c_str(), "w", stdout) == nullptr || std::freopen(log.c_str(), "a", stderr) == nullptr) _exit(127);
        // Synchronous, with a long client timeout: on a loaded machine the dummy clock waits for
        // late clients instead of dropping their events.
        ::execlp("jackd", "jackd", "-n", name.c_str(), "--no-realtime", "--sync", "--timeout", "5000", "-d", "dummy",
                 "-r", "48000", "-p", "1024",
                 static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) {
        why_ = "cannot fork for jackd";
        return;
    }
    // A loaded machine (sanitizers, parallel tests) can take many seconds to bring jackd up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            why_ = "jackd ended before it answered (" +
                   (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                        : "exit status " + std::to_string(WEXITSTATUS(status))) +
                   "; status 127: is the jackd2 package installed?), see /tmp/" + name + ".log";
            return;
        }
        // A client held for the server's life keeps this program's JACK library, and the
        // database it opened, open until the server stops.
        const std::string keeper = "rered-keeper-" + std::to_string(::getpid());
        OnTheSoundSystemThread([this, keeper] {
            jack_status_t openStatus{};
            const JackClientTurn turn(testTurnLimit);
            keeper_ = jack_client_open(keeper.c_str(), JackNoStartServer, &openStatus);
        });
        if (keeper_ != nullptr) {
            running_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "jackd did not answer within 60 s";
}

JackTestServer::~JackTestServer() { Stop(SIGTERM); }

void JackTestServer::Stop(int signal) {
    if (keeper_ != nullptr) {
        OnTheSoundSystemThread([this] {
            const JackClientTurn turn(testTurnLimit);
            jack_client_close(static_cast<jack_client_t *>(keeper_));
        });
    }
    keeper_ = nullptr;
    running_ = false;
    const ServersLock stopping(PrivateSharedMemory() ? LOCK_UN : LOCK_EX);
    if (pid_ > 0) {
        ::kill(pid_, signal);
        // A server that waits at its exit for a client of this very process, which is busy
        // stopping it, would wait for good: after a while it is killed outright.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pid_ = -1;
}

JackTestInput::JackTestInput(const std::string &clientName, const char *portType, Cycle cycle, void *context)
    : cycle_(cycle), context_(context) {
    // Unique per process: JACK keeps client sockets by name across servers.
    const std::string name = clientName + "-" + std::to_string(::getpid());
    OnTheSoundSystemThread([this, name, portType] {
        jack_status_t status{};
        const JackClientTurn turn(testTurnLimit);
        jack_client_t *client = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (client == nullptr) return;
        client_ = client;
        jack_port_t *port = jack_port_register(client, "in", portType, JackPortIsInput, 0);
        if (port == nullptr) return;
        port_ = port;
        jack_set_process_callback(client, Process, this);
        jack_on_shutdown(client, ServerGone, this);
        if (jack_activate(client) != 0) port_ = nullptr;
    });
}

JackTestInput::~JackTestInput() {
    if (client_ != nullptr && !gone_.load()) {
        auto *client = static_cast<jack_client_t *>(client_);
        OnTheSoundSystemThread([client] {
            const JackClientTurn turn(testTurnLimit);
            jack_deactivate(client);
            jack_client_close(client);
        });
    }
}

void JackTestInput::ServerGone(void *self) { static_cast<JackTestInput *>(self)->gone_.store(true); }

std::string JackTestInput::PortName() const {
    return port_ != nullptr ? jack_port_name(static_cast<jack_port_t *>(port_)) : std::string();
}

int JackTestInput::Process(uint32_t frames, void *self) {
    auto *input = static_cast<JackTestInput *>(self);
    if (input->port_ == nullptr) return 0;
    input->cycle_(jack_port_get_buffer(static_cast<jack_port_t *>(input->port_), frames), frames, input->context_);
    return 0;
}

JackMidiReceiver::JackMidiReceiver(const std::string &clientName)
    : input_(clientName, JACK_DEFAULT_MIDI_TYPE, Receive, this) {}

void JackMidiReceiver::Receive(void *buffer, uint32_t, void *self) {
    auto *receiver = static_cast<JackMidiReceiver *>(self);
    const uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0) return;
    std::lock_guard<std::mutex> guard(receiver->lock_);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        receiver->events_.emplace_back(event.buffer, event.buffer + event.size);
        ++receiver->arrivals_;
    }
}

std::vector<std::vector<uint8_t>> JackMidiReceiver::Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

std::vector<std::vector<uint8_t>> JackMidiReceiver::WaitForEvents(size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto arrived = [this] {
        std::lock_guard<std::mutex> guard(lock_);
        return arrivals_;
    };
    while (arrived() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return Events();
}
