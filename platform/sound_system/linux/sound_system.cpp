#include "platform/sound_system/sound_system.h"

// This ALSA header declares its per-thread error handler outside its C linkage block.
extern "C" {
#include <alsa/asoundlib.h>
}
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sound_system/linux/contained_call.h"

namespace {

void QuietAlsa(const char *, int, const char *, int, const char *, va_list) {}
void QuietJackMessage(const char *) {}

std::mutex jackFunctionsMutex;

// JACK takes a null function for its default, so the one in place is the default when putting
// the default in leaves it unchanged.
void QuietWhereDefault(void (*&current)(const char *), void (*set)(void (*)(const char *))) {
    void (*const before)(const char *) = current;
    if (before == QuietJackMessage) return;
    set(nullptr);
    set(current == before ? QuietJackMessage : before);
}

} // namespace

// The thread's own handler is only asked while the process-wide one is the library's default.
QuietAlsaHere::QuietAlsaHere() : previous_(snd_lib_error_set_local(QuietAlsa)) {}
QuietAlsaHere::~QuietAlsaHere() { snd_lib_error_set_local(previous_); }

void QuietJack() {
    std::lock_guard<std::mutex> guard(jackFunctionsMutex);
    QuietWhereDefault(jack_error_callback, jack_set_error_function);
    QuietWhereDefault(jack_info_callback, jack_set_info_function);
}

KeepJackMessageFunctions::KeepJackMessageFunctions() {
    std::lock_guard<std::mutex> guard(jackFunctionsMutex);
    error_ = jack_error_callback;
    info_ = jack_info_callback;
}

KeepJackMessageFunctions::~KeepJackMessageFunctions() {
    std::lock_guard<std::mutex> guard(jackFunctionsMutex);
    jack_set_error_function(error_);
    jack_set_info_function(info_);
}

std::string JackClientName(const char *role) { return std::string(role) + "-" + std::to_string(::getpid()); }

namespace {

// A flag under a plain mutex rather than a timed mutex, whose timed lock the thread sanitizer
// does not see. Never destroyed, not even at exit: a call that outran its bound may still end
// its turn then.
std::mutex &turnMutex = *new std::mutex;
std::condition_variable &turnFree = *new std::condition_variable;
bool turnTaken = false;

jack_client_t *OpenProbe() {
    QuietJack();
    jack_status_t status{};
    return jack_client_open(JackClientName("rered-probe").c_str(), JackNoStartServer, &status);
}

} // namespace

JackClientTurn::JackClientTurn(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(turnMutex);
    held_ = turnFree.wait_for(lock, limit, [] { return !turnTaken; });
    if (held_) turnTaken = true;
}

JackClientTurn::~JackClientTurn() {
    if (!held_) return;
    {
        std::lock_guard<std::mutex> lock(turnMutex);
        turnTaken = false;
    }
    turnFree.notify_one();
}

namespace {

// A probe asks within this bound, the wait for the turn included: a server that dies under a
// client that is opening can leave libjack waiting for good, and the caller must not wait with it.
constexpr auto probeLimit = std::chrono::milliseconds(3000);

// Asks the server through a probe client of its own, off the caller's thread. A probe that
// outlives the bound goes on alone, holding the turn until libjack lets it go; the caller takes
// the server for gone.
bool AskServer(std::function<bool(jack_client_t *)> question) {
    auto answer = std::make_shared<std::atomic<bool>>(false);
    const bool returned = CallWithin(probeLimit, [question = std::move(question), answer] {
        const JackClientTurn turn;
        jack_client_t *probe = turn.Held() ? OpenProbe() : nullptr;
        if (probe == nullptr) return;
        answer->store(question(probe));
        jack_client_close(probe);
    });
    return returned && answer->load();
}

} // namespace

bool JackServerAnswers() {
    return AskServer([](jack_client_t *) { return true; });
}

bool JackClientPresent(const std::string &clientName) {
    return AskServer([clientName](jack_client_t *probe) {
        char *uuid = jack_get_uuid_for_client_name(probe, clientName.c_str());
        if (uuid == nullptr) return false;
        jack_free(uuid);
        return true;
    });
}

bool JackPortPresent(const std::string &portName) {
    return AskServer([portName](jack_client_t *probe) { return jack_port_by_name(probe, portName.c_str()) != nullptr; });
}
