#include "platform/midi/linux/jack_midi_out.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/sound_system/linux/cancellation_held_off.h"
#include "platform/sound_system/linux/contained_call.h"
#include "platform/sound_system/sound_system.h"

namespace {

using namespace std::chrono_literals;

// The most a JACK event carries: the library's long-message block.
constexpr size_t maxPiece = 1024;
// About two cycles of a server with a long period: a live server frees room within it.
constexpr auto sendWaitLimit = 50ms;
// A JACK server takes a new connection into its graph at the start of a later cycle, and a
// message queued before a cycle began has gone out once the one after it begins.
constexpr unsigned settleCycles = 2;
constexpr auto settleLimit = 5000ms;
// Opening, connecting and closing wait for the server; one that went away mid-call can leave
// libjack waiting for good.
constexpr auto serverCallLimit = 3000ms;

// One producer (the port's sends, under the port table's lock), one consumer (the process
// cycle). Records are a two-byte length and the bytes, published whole.
class Ring {
public:
    static constexpr size_t capacity = 1 << 16;

    bool Write(const uint8_t *bytes, size_t count) {
        const size_t end = written_.load(std::memory_order_relaxed);
        if (capacity - (end - read_.load(std::memory_order_acquire)) < 2 + count) return false;
        const uint8_t length[2] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
        Copy(end, length, 2);
        Copy(end + 2, bytes, count);
        written_.store(end + 2 + count, std::memory_order_release);
        return true;
    }
    bool Empty() const { return read_.load(std::memory_order_acquire) == written_.load(std::memory_order_acquire); }

    // The next record's length, or 0 when there is none.
    size_t NextLength() const {
        const size_t start = read_.load(std::memory_order_relaxed);
        if (written_.load(std::memory_order_acquire) == start) return 0;
        return data_[start % capacity] | static_cast<size_t>(data_[(start + 1) % capacity]) << 8;
    }
    // Takes the next record, its bytes into `out` when given.
    void Take(uint8_t *out) {
        const size_t start = read_.load(std::memory_order_relaxed);
        const size_t length = NextLength();
        for (size_t i = 0; out != nullptr && i < length; ++i) out[i] = data_[(start + 2 + i) % capacity];
        read_.store(start + 2 + length, std::memory_order_release);
    }

private:
    void Copy(size_t at, const uint8_t *bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) data_[(at + i) % capacity] = bytes[i];
    }
    uint8_t data_[capacity] = {};
    std::atomic<size_t> written_{0};
    std::atomic<size_t> read_{0};
};

// Clients whose server went away, with what their threads could still reach; never destroyed,
// not even at exit, since such a thread may still be running then.
std::mutex abandonedMutex;
auto &abandoned = *new std::vector<std::unique_ptr<JackMidiOut::Shared>>;

} // namespace

struct JackMidiOut::Shared {
    jack_client_t *client = nullptr;
    std::atomic<jack_port_t *> port{nullptr};
    Ring ring;
    std::atomic<bool> gone{false};
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> dropped{0};
};

namespace {

int Process(jack_nframes_t frames, void *data) {
    auto *shared = static_cast<JackMidiOut::Shared *>(data);
    if (jack_port_t *port = shared->port.load(std::memory_order_acquire)) {
        void *buffer = jack_port_get_buffer(port, frames);
        jack_midi_clear_buffer(buffer);
        bool wroteAny = false;
        while (const size_t length = shared->ring.NextLength()) {
            jack_midi_data_t *event = jack_midi_event_reserve(buffer, 0, length);
            if (event == nullptr) {
                if (wroteAny) break; // the next cycle has room
                shared->ring.Take(nullptr); // never fits this server's buffer
                shared->dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            shared->ring.Take(event);
            wroteAny = true;
        }
    }
    shared->cycles.fetch_add(1, std::memory_order_release);
    return 0;
}

void MarkGone(void *data) { static_cast<JackMidiOut::Shared *>(data)->gone.store(true); }

} // namespace

namespace {

// Kept for good: a late call may still reach it.
void Abandon(JackMidiOut::Shared *shared) {
    std::lock_guard<std::mutex> guard(abandonedMutex);
    abandoned.emplace_back(shared);
}

// Opening the client waits for the server, as closing it does.
bool OpenClient(JackMidiOut::Shared &shared) {
    const JackClientTurn turn;
    if (!turn.Held()) return false;
    jack_status_t status{};
    shared.client = jack_client_open(JackClientName("RERED").c_str(), JackNoStartServer, &status);
    if (shared.client == nullptr) return false;
    if (jack_set_process_callback(shared.client, CancellationHeldOff<Process>, &shared) != 0) {
        jack_client_close(shared.client);
        shared.client = nullptr;
        return false;
    }
    jack_on_shutdown(shared.client, MarkGone, &shared);
    return true;
}

} // namespace

std::unique_ptr<JackMidiOut> JackMidiOut::Create() {
    QuietJack();
    auto *shared = new Shared;
    auto opened = std::make_shared<std::atomic<bool>>(false);
    if (!CallWithin(serverCallLimit, [shared, opened] { opened->store(OpenClient(*shared)); })) {
        Abandon(shared);
        return nullptr;
    }
    if (!opened->load()) {
        delete shared;
        return nullptr;
    }
    return std::unique_ptr<JackMidiOut>(new JackMidiOut(shared));
}

JackMidiOut::~JackMidiOut() {
    // What is queued goes out first; a server whose cycles stop is taken for gone.
    const auto deadline = std::chrono::steady_clock::now() + settleLimit;
    while (!shared_->ring.Empty() && !ServerGone() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const bool active = shared_->port.load() != nullptr;
    const bool settled = !ServerGone() && (!active || WaitForCycles(settleCycles));
    Shared *shared = shared_;
    auto closed = std::make_shared<std::atomic<bool>>(false);
    if (settled && CallWithin(serverCallLimit,
                              [shared, closed] {
                                  const JackClientTurn turn;
                                  if (!turn.Held() || shared->gone.load()) return;
                                  jack_client_close(shared->client);
                                  closed->store(true);
                              }) &&
        closed->load()) {
        delete shared;
        return;
    }
    Abandon(shared);
}

std::vector<std::string> JackMidiOut::Destinations() const {
    std::vector<std::string> names;
    if (ServerGone()) return names;
    const char **ports = jack_get_ports(shared_->client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    for (size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
    return names;
}

bool JackMidiOut::Connect(const std::string &destination) {
    Shared *shared = shared_;
    auto connected = std::make_shared<std::atomic<bool>>(false);
    const bool returned = CallWithin(serverCallLimit, [shared, connected, destination] {
        const JackClientTurn turn;
        if (!turn.Held() || shared->gone.load() || shared->port.load() != nullptr) return;
        jack_port_t *port = jack_port_register(shared->client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (port == nullptr) return;
        shared->port.store(port, std::memory_order_release);
        if (jack_activate(shared->client) != 0) return;
        connected->store(jack_connect(shared->client, jack_port_name(port), destination.c_str()) == 0);
    });
    // A server that holds the call past its bound is as good as gone; the client is never
    // called again.
    if (!returned) shared_->gone.store(true);
    return connected->load() && WaitForCycles(settleCycles);
}

bool JackMidiOut::WaitForCycles(unsigned cycles) const {
    const auto deadline = std::chrono::steady_clock::now() + settleLimit;
    const uint64_t until = shared_->cycles.load(std::memory_order_acquire) + cycles;
    while (shared_->cycles.load(std::memory_order_acquire) < until) {
        if (ServerGone() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool JackMidiOut::Send(const uint8_t *bytes, size_t count) {
    bool whole = true;
    for (size_t done = 0; done < count;) {
        const size_t piece = std::min(count - done, maxPiece);
        // After a wait that found no room, the next one waits only once a cycle has run since.
        bool queued = !ServerGone() && shared_->ring.Write(bytes + done, piece);
        if (!queued && !ServerGone() && shared_->cycles.load() != stalledAt_) {
            const auto deadline = std::chrono::steady_clock::now() + sendWaitLimit;
            while (!queued && !ServerGone() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
                queued = shared_->ring.Write(bytes + done, piece);
            }
            if (!queued) stalledAt_ = shared_->cycles.load();
        }
        if (!queued) {
            shared_->dropped.fetch_add(1, std::memory_order_relaxed);
            whole = false;
        }
        done += piece;
    }
    return whole;
}

bool JackMidiOut::ServerGone() const { return shared_->gone.load(); }

uint64_t JackMidiOut::Dropped() const { return shared_->dropped.load(std::memory_order_relaxed); }
