#include "platform/sound_system/sound_system.h"

// This ALSA header declares its per-thread error handler outside its C linkage block.
extern "C" {
#include <alsa/asoundlib.h>
}
#include <jack/jack.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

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

bool JackServerAnswers() {
    const JackClientTurn turn;
    jack_client_t *probe = turn.Held() ? OpenProbe() : nullptr;
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

bool JackClientPresent(const std::string &clientName) {
    const JackClientTurn turn;
    jack_client_t *probe = turn.Held() ? OpenProbe() : nullptr;
    if (probe == nullptr) return false;
    char *uuid = jack_get_uuid_for_client_name(probe, clientName.c_str());
    const bool present = uuid != nullptr;
    if (uuid != nullptr) jack_free(uuid);
    jack_client_close(probe);
    return present;
}

bool JackPortPresent(const std::string &portName) {
    const JackClientTurn turn;
    jack_client_t *probe = turn.Held() ? OpenProbe() : nullptr;
    if (probe == nullptr) return false;
    const bool present = jack_port_by_name(probe, portName.c_str()) != nullptr;
    jack_client_close(probe);
    return present;
}
