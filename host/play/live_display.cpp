/*
 * Shows a playing song and acts on keys until the song ends or the user moves on. RunLiveDisplay
 * turns a loop about every 50 ms: Going reads the play state and the meters, the notice and then
 * the frame or the plain lines are written from them, and Handle applies what ReadKeys took
 * through KeyInput. Keys are read only while a KeyboardSession has the terminal in raw mode;
 * otherwise the loop sleeps for the same time. The saved terminal state and the flags are shared
 * by the whole file, so one session at a time is all they can serve.
 */
#include "host/play/live_display.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <rered/rered.h>
#include "host/text/clock_text.h"
#include "host/play/key_input.h"
#include "host/text/printable_text.h"
#include "host/play/terminal_frame.h"

namespace {

constexpr uint32_t jumpMs = 5000;
// Both the longest wait for a key and the sleep without keys. The meters in Going fall by a fixed
// share each turn, so changing this also changes how fast they fall.
constexpr int frameMs = 50;

// The handler only sets this flag, as little else is allowed inside a signal handler; DrawFrame
// does the work and clears it.
volatile sig_atomic_t resized = 0;
void OnResize(int) { resized = 1; }

termios savedTerminal{};
bool rawTerminal = false;

bool KeysReadable() { return rawTerminal; }

// Every key that arrives within ms, or none.
std::vector<Key> ReadKeys(KeyInput &input, int ms) {
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    // Waits up to ms but returns as soon as a byte is there, so a key is acted on before the frame
    // time is over. A window resize interrupts the wait with -1, which counts as no keys and leads
    // straight to the next frame.
    if (::poll(&ready, 1, ms) <= 0) return {};
    char bytes[256];
    const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) return {};
    return input.Take(std::string(bytes, static_cast<size_t>(count)));
}

void TerminalSize(int &width, int &height) {
    winsize size{};
    // Some terminals answer the call with 0 columns or rows; that counts as no answer, so the
    // frame is laid out for 80 by 24.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        width = size.ws_col;
        height = size.ws_row;
    } else {
        width = 80;
        height = 24;
    }
}

class Display {
public:
    explicit Display(const NowPlaying &song) : song_(song) {}

    // Applies the keys of one read in order, the arrows of a run as one move; false with the
    // song's end once a key ends it.
    bool Handle(const std::vector<Key> &keys, SongEnd &end) {
        // Sums the arrows so that a held key causes one locate: three 'forward' in one read move
        // 15000 ms at once, and one back and one forward cancel out.
        int64_t jump = 0;
        for (const Key key : keys) {
            if (key == Key::back || key == Key::forward) {
                // Widened before the minus sign, since negating the unsigned 32-bit value would
                // wrap round.
                jump += key == Key::back ? -int64_t{jumpMs} : int64_t{jumpMs};
                continue;
            }
            // The arrows before any other key are applied first, so the order typed is kept: a
            // jump followed by a pause moves the song and then stops it.
            Jump(jump);
            jump = 0;
            switch (key) {
            case Key::quit: end = SongEnd::quit; return false;
            case Key::next: end = SongEnd::next; return false;
            case Key::previous: end = SongEnd::previous; return false;
            case Key::faster:
            case Key::slower: {
                SpeedTransport &transport = *song_.transport;
                transport.ChangeSpeed(transport.Speed().Stepped(key == Key::faster ? 1 : -1), !paused_);
                break;
            }
            default:
                if (paused_) {
                    // A start that fails leaves the song paused, and a stop that fails leaves it
                    // playing, so paused_ follows what the transport answered and not what the key
                    // asked.
                    paused_ = song_.transport->Start(0) != 0;
                } else {
                    paused_ = song_.transport->Stop() == 0;
                }
            }
        }
        Jump(jump);
        return true;
    }

    // Playing on, or paused by the user; false once the song has ended or stopped otherwise.
    // Paused, the meters fall away as sound does.
    bool Going() {
        if (paused_) {
            // Integer division brings each level down to 0: 100, 75, 56, 42 and so on, with 1
            // going to 0. Returning true without asking the library matters, as a paused song
            // would otherwise look like an ended one.
            for (uint8_t &level : meters_.channels) level = static_cast<uint8_t>(level * 3 / 4);
            for (uint8_t &level : meters_.overall) level = static_cast<uint8_t>(level * 3 / 4);
            return true;
        }
        const bool playing = SQPGETPLAYSTATUS(meters_.channels.data(), meters_.overall.data(), nullptr) != 0;
        // A channel stays among the rows kept for a few seconds after it last sounded.
        for (size_t ch = 0; ch < meters_.heard.size(); ++ch) {
            // Takes the new level or a slow decay of the old, whichever is higher: after a level
            // of 200 and then silence the value goes 196, 192, 189.
            meters_.heard[ch] = std::max(meters_.channels[ch], static_cast<uint8_t>(meters_.heard[ch] * 63 / 64));
        }
        return playing;
    }

    // A notice due now goes to standard error once, above the frame; the frame keeps it.
    void SayNotice(bool drawn) {
        if (song_.silence == nullptr) return;
        const std::string notice = song_.silence->Due();
        if (notice.empty()) return;
        // The frame is removed first so that the notice takes its place; DrawFrame then draws
        // below it, because EraseFrame has set linesDrawn_ to 0.
        if (drawn) EraseFrame();
        std::fprintf(stderr, "rered play: %s\n", notice.c_str());
    }

    void DrawFrame() {
        FrameFacts facts = meters_;
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        // A karaoke file's own title comes before the name the library reports.
        facts.heading = song_.place + (!song_.title.empty() ? song_.title
                                       : title[0] != '\0' ? PrintableText(title)
                                                          : std::string("(no title)"));
        if (song_.silence != nullptr) facts.notice = song_.silence->Standing();
        facts.tempo = SQPGETTEMPO();
        facts.speedPercent = song_.transport->Speed().RoundedPercent();
        facts.paused = paused_;
        facts.positionMs = SongMs();
        facts.lengthMs = song_.lengthMs;
        facts.hasLyrics = song_.lyrics != nullptr && !song_.lyrics->empty();
        if (facts.hasLyrics) facts.lyricSoFar = LineSoFar(*song_.lyrics, facts.positionMs);
        int width = 0;
        int height = 0;
        TerminalSize(width, height);
        const std::vector<std::string> lines = ComposeFrame(facts, width, height);
        std::string frame;
        if (resized != 0) {
            // Lines of the old size may have wrapped: start again from a clear screen.
            resized = 0;
            frame += "\033[H\033[2J";
        } else if (linesDrawn_ > 0) {
            // The cursor rests on the line below the last frame, so going up by the number of
            // lines drawn reaches its first row.
            frame += "\033[" + std::to_string(linesDrawn_) + "A";
        }
        for (const std::string &line : lines) frame += "\r\033[K" + line + "\n";
        // Clears what is left below when this frame has fewer lines than the one before.
        frame += "\033[J";
        linesDrawn_ = lines.size();
        std::fputs(frame.c_str(), stdout);
        std::fflush(stdout);
    }

    // Takes the frame away, so the next song's starts where this one's stood.
    void EraseFrame() {
        if (linesDrawn_ > 0) std::printf("\033[%zuA\r\033[J", linesDrawn_);
        linesDrawn_ = 0;
        std::fflush(stdout);
    }

    void PrintLine() {
        std::printf("%s / %s  left %3d right %3d  channels", ClockText(SongMs()).c_str(),
                    song_.lengthMs < RERED_LENGTH_UNKNOWN ? ClockText(song_.lengthMs).c_str() : "?", meters_.overall[0],
                    meters_.overall[1]);
        for (const uint8_t level : meters_.channels) std::printf(" %d", level);
        std::printf("\n");
        std::fflush(stdout);
    }

    // The title, tempo and speed again when they change as the song plays (a Set Tempo, a
    // name met on the way, a key); the song's header showed them as it started.
    void PrintChanges() {
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        const int tempo = SQPGETTEMPO();
        const uint32_t speed = song_.transport->Speed().RoundedPercent();
        // The first call only takes note of the values, so nothing is printed as a change that the
        // song's header has shown already.
        if (shownTempo_ < 0) {
            shownTempo_ = tempo;
            shownTitle_ = title;
            shownSpeed_ = speed;
        }
        if (tempo != shownTempo_ && tempo > 0) std::printf("tempo:  %d bpm\n", tempo);
        if (speed != shownSpeed_) std::printf("speed:  %u%%\n", speed);
        // With a karaoke title the library's name was not the one shown, so its changes are not
        // reported.
        if (shownTitle_ != title && song_.title.empty()) std::printf("title:  %s\n", title[0] != '\0' ? PrintableText(title).c_str() : "(none)");
        shownTempo_ = tempo;
        shownTitle_ = title;
        shownSpeed_ = speed;
    }

    // Each lyric line once, as it begins.
    void PrintNewLyrics() {
        if (song_.lyrics == nullptr) return;
        const uint64_t now = SongMs();
        // Catches up with the position: after a jump forward the lines passed over are printed
        // together, and after a jump back no line is printed again.
        while (lyricsShown_ < song_.lyrics->size() && (*song_.lyrics)[lyricsShown_].Starts() <= now) {
            std::printf("words:  %s\n", (*song_.lyrics)[lyricsShown_].Text().c_str());
            ++lyricsShown_;
        }
        std::fflush(stdout);
    }

private:
    // Limited before the cast, so a position beyond 32 bits stays at the top instead of wrapping
    // to a small one.
    uint32_t SongMs() const { return static_cast<uint32_t>(std::min<uint64_t>(song_.transport->SongMs(), UINT32_MAX)); }

    void Jump(int64_t ms) {
        if (ms == 0) return;
        const int64_t now = SongMs();
        // Signed 64-bit arithmetic lets the sum go below 0 before it is clamped: 3000 ms less 5000
        // gives 0. With a known length of 200000 ms, a jump from 198000 ends at 200000.
        int64_t target = std::clamp<int64_t>(now + ms, 0, UINT32_MAX);
        if (song_.lengthMs < RERED_LENGTH_UNKNOWN) target = std::min<int64_t>(target, song_.lengthMs);
        // The locate stops playback; programs and controllers up to there are chased.
        song_.transport->Locate(static_cast<uint32_t>(target), 1);
        // A paused song stays paused at its new place. If the restart fails it counts as paused,
        // so Going does not take the stop for the song's end.
        if (!paused_) paused_ = song_.transport->Start(0) != 0;
    }

    const NowPlaying &song_;
    bool paused_ = false;
    size_t linesDrawn_ = 0;
    size_t lyricsShown_ = 0;
    int shownTempo_ = -1;
    uint32_t shownSpeed_ = 100;
    std::string shownTitle_;
    FrameFacts meters_;
};

} // namespace

int TerminalWidth() {
    int width = 0;
    int height = 0;
    TerminalSize(width, height);
    return width;
}

KeyboardSession::KeyboardSession() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    termios raw = savedTerminal;
    // Without ICANON keys arrive without Enter, and without ECHO they do not show in the frame.
    // ISIG is left alone, so Ctrl-C still raises its signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    rawTerminal = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyboardSession::~KeyboardSession() {
    // Only a terminal that was really changed is set back; otherwise savedTerminal may hold
    // nothing to restore.
    if (rawTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    rawTerminal = false;
}

SongEnd RunLiveDisplay(const NowPlaying &song, const volatile sig_atomic_t &interrupted) {
    Display display(song);
    SongEnd end = SongEnd::ended;
    const bool drawn = !song.quiet && isatty(STDOUT_FILENO) != 0;
    struct sigaction previous {};
    if (drawn) {
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        sigaction(SIGWINCH, &action, &previous);
        std::fputs("\033[?25l", stdout); // no cursor flicker
    }
    auto nextLine = std::chrono::steady_clock::now();
    bool going = true;
    KeyInput input;
    while (going && interrupted == 0 && display.Going()) {
        display.SayNotice(drawn);
        if (drawn) {
            display.DrawFrame();
        } else if (!song.quiet) {
            display.PrintChanges();
            display.PrintNewLyrics();
            if (std::chrono::steady_clock::now() >= nextLine) {
                display.PrintLine();
                // Steps from the planned time and not from now, so the delay of a turn does not
                // add up and the lines keep to one a second on average.
                nextLine += std::chrono::seconds(1);
            }
        }
        if (KeysReadable()) {
            // Handle writes end only when it returns false, so a song that runs out by itself
            // keeps SongEnd::ended.
            going = display.Handle(ReadKeys(input, frameMs), end);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
        }
    }
    if (drawn) {
        // The frame goes while its line count is still known; then the cursor is shown again and
        // the earlier resize handler put back, so each song leaves the terminal as it found it.
        display.EraseFrame();
        std::fputs("\033[?25h", stdout);
        sigaction(SIGWINCH, &previous, nullptr);
    }
    // An interrupt outranks whatever a key asked in the same turn.
    return interrupted != 0 ? SongEnd::stopped : end;
}
