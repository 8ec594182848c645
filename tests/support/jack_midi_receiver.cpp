#include "tests/support/jack_midi_receiver.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace {

bool ServerAnswers() {
    jack_status_t status{};
    const std::string name = "rered-probe-" + std::to_string(::getpid());
    jack_client_t *probe = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

void Quiet(const char *) {}

} // namespace

JackTestServer::JackTestServer() {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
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
            why_ = "jackd exited at once (is the jackd2 package installed?)";
            return;
        }
        if (ServerAnswers()) {
            running_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "jackd did not answer within 60 s";
}

JackTestServer::~JackTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

JackMidiReceiver::JackMidiReceiver(const std::string &clientName) {
    jack_status_t status{};
    // Unique per process: JACK keeps client sockets by name across servers.
    const std::string name = clientName + "-" + std::to_string(::getpid());
    jack_client_t *client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client == nullptr) return;
    client_ = client;
    jack_port_t *port = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port == nullptr) return;
    port_ = port;
    jack_set_process_callback(client, Process, this);
    if (jack_activate(client) != 0) port_ = nullptr;
}

JackMidiReceiver::~JackMidiReceiver() {
    if (client_ != nullptr) {
        auto *client = static_cast<jack_client_t *>(client_);
        jack_deactivate(client);
        jack_client_close(client);
    }
}

std::string JackMidiReceiver::PortName() const {
    return port_ != nullptr ? jack_port_name(static_cast<jack_port_t *>(port_)) : std::string();
}

int JackMidiReceiver::Process(uint32_t frames, void *self) {
    auto *receiver = static_cast<JackMidiReceiver *>(self);
    if (receiver->port_ == nullptr) return 0;
    void *buffer = jack_port_get_buffer(static_cast<jack_port_t *>(receiver->port_), frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0) return 0;
    std::lock_guard<std::mutex> guard(receiver->lock_);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        receiver->events_.emplace_back(event.buffer, event.buffer + event.size);
        ++receiver->arrivals_;
    }
    return 0;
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
