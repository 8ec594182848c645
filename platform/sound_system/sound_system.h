// How this process meets the sound system beneath its MIDI ports and its audio output (the
// ALSA library, JACK servers): quietly, and under names of its own. The libraries' own messages
// (a missing server, an absent sound card) would go to the terminal; failures come back as
// results instead. A host that installed handlers of its own keeps them.
#pragma once

#include <chrono>
#include <cstdarg>
#include <string>

// While it lives, the ALSA library's messages on this thread go nowhere, unless the host has
// set a handler of its own for the process.
class QuietAlsaHere {
public:
    QuietAlsaHere();
    ~QuietAlsaHere();
    QuietAlsaHere(const QuietAlsaHere &) = delete;
    QuietAlsaHere &operator=(const QuietAlsaHere &) = delete;

private:
    using Handler = void (*)(const char *file, int line, const char *function, int error, const char *format, va_list);
    Handler previous_;
};

// JACK's messages go through two process-wide functions, and its clients report on threads of
// their own at any time: where they are JACK's printing defaults they become quiet for good.
// Call before any use of JACK.
void QuietJack();

// While it lives, whatever sets JACK's message functions (PortAudio does, on initialising) is
// undone when it ends.
class KeepJackMessageFunctions {
public:
    KeepJackMessageFunctions();
    ~KeepJackMessageFunctions();
    KeepJackMessageFunctions(const KeepJackMessageFunctions &) = delete;
    KeepJackMessageFunctions &operator=(const KeepJackMessageFunctions &) = delete;

private:
    void (*error_)(const char *);
    void (*info_)(const char *);
};

// libjack's opening and closing of clients share state of the process that its own locks do not
// fully cover: this process's calls that open, set up or close a JACK client take turns. A call
// that outran its bound may hold the turn for a long while, so a caller waits at most `limit`
// and then goes without (as if no server answered).
class JackClientTurn {
public:
    explicit JackClientTurn(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
    ~JackClientTurn();
    JackClientTurn(const JackClientTurn &) = delete;
    JackClientTurn &operator=(const JackClientTurn &) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// JACK keeps a client's socket under its name, whichever server it talks to: a name of this
// process's own ("role-pid") keeps two players on two servers apart.
std::string JackClientName(const char *role);

// Whether the JACK server that clients of this process would reach (JACK_DEFAULT_SERVER, else
// the default one) answers now, within 3 s; one that does not is taken for gone. Never starts
// one. The two questions below are bounded alike.
bool JackServerAnswers();

// Whether that server answers and has a client of this name on it: a client whose server went
// away is not on a server started since.
bool JackClientPresent(const std::string &clientName);

// Whether that server answers and has a port of this full name ("client:port").
bool JackPortPresent(const std::string &portName);
