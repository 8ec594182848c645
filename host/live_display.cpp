/*
 * Shows one song while it plays and turns key presses into playback changes. RunLiveDisplay loops:
 * Display::Going fetches the levels and tells whether the song goes on, then a frame or plain
 * lines are printed from them, then a key is read and handed to Display::Handle. The wait for a
 * key, or a sleep where keys cannot be read, sets the pace of the loop. The terminal mode is
 * file-level state that KeyboardSession sets and restores, so a session has to exist before the
 * loop for keys to work.
 */
#include "host/live_display.h"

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

#include "api/rered.h"
#include "host/clock_text.h"
#include "host/printable_text.h"
#include "host/terminal_frame.h"

namespace {

constexpr uint32_t jumpMs = 5000;
constexpr int frameMs = 50;

enum class Key { none, pause, back, forward, next, previous, quit };

// Set by the SIGWINCH handler and cleared by DrawFrame. The handler does nothing more, since
// printing from a signal handler could corrupt stdio's state.
volatile sig_atomic_t resized = 0;
void OnResize(int) { resized = 1; }

termios savedTerminal{};
bool rawTerminal = false;

bool KeysReadable() { return rawTerminal; }

// Waits at most ms for input. A timeout, a signal that interrupts poll, and bytes with no meaning
// here all give Key::none, which Handle takes as carry on. One read takes up to 8 bytes but yields
// one key, so the rest of a burst is dropped.
Key ReadKey(int ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, ms) <= 0) return Key::none;
    unsigned char bytes[8];
    const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) return Key::none;
    switch (bytes[0]) {
    case ' ': return Key::pause;
    case 'q': case 'Q': return Key::quit;
    case 'n': case 'N': return Key::next;
    case 'p': case 'P': return Key::previous;
    default: break;
    }
    // Arrow keys arrive as three bytes, ESC [ D or ESC [ C; the count check keeps a lone Escape
    // from being judged by bytes that were never read.
    if (count >= 3 && bytes[0] == 0x1B && bytes[1] == '[') {
        if (bytes[2] == 'D') return Key::back;
        if (bytes[2] == 'C') return Key::forward;
    }
    return Key::none;
}

void TerminalSize(int &width, int &height) {
    winsize size{};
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

    // Applies a key; the song's end when the key ends it.
    bool Handle(Key key, SongEnd &end) {
        switch (key) {
        case Key::quit: end = SongEnd::quit; return false;
        case Key::next: end = SongEnd::next; return false;
        case Key::previous: end = SongEnd::previous; return false;
        case Key::pause:
            if (paused_) {
                // A nonzero result leaves paused_ true, so Going keeps the loop alive instead of
                // asking for the status of a song that did not start.
                paused_ = SQPPLAYSTART(song_.device, 0) != 0;
            } else {
                paused_ = SQPPLAYSTOP() == 0;
            }
            return true;
        case Key::back:
        case Key::forward: {
            const uint32_t now = SQPGETPLAYINGTIME();
            // Both directions saturate: at 3000 ms a jump back lands on 0, and a jump on cannot
            // wrap past UINT32_MAX. With a known length of 10000, a jump from 7000 gives 12000 and
            // is then cut to 10000.
            uint32_t target = key == Key::back ? (now > jumpMs ? now - jumpMs : 0) : now + std::min(jumpMs, UINT32_MAX - now);
            if (song_.lengthMs < RERED_LENGTH_UNKNOWN) target = std::min(target, song_.lengthMs);
            // The locate stops playback; programs and controllers up to there are chased.
            SQPLOCATE(target, 1, song_.device);
            // A paused song stays paused at its new place until the pause key starts it.
            if (!paused_) paused_ = SQPPLAYSTART(song_.device, 0) != 0;
            return true;
        }
        case Key::none: return true;
        }
        return true;
    }

    // Playing on, or paused by the user; false once the song has ended or stopped otherwise.
    // Paused, the meters fall away as sound does.
    bool Going() {
        if (paused_) {
            // Integer division makes the fall reach silence: 100 goes to 75, 56, 42, and at last 1
            // * 3 / 4 is 0.
            for (uint8_t &level : meters_.channels) level = static_cast<uint8_t>(level * 3 / 4);
            for (uint8_t &level : meters_.overall) level = static_cast<uint8_t>(level * 3 / 4);
            return true;
        }
        return SQPGETPLAYSTATUS(meters_.channels.data(), meters_.overall.data(), nullptr) != 0;
    }

    void DrawFrame() {
        FrameFacts facts = meters_;
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        facts.heading = song_.place + (title[0] != '\0' ? PrintableText(title) : std::string("(no title)"));
        facts.tempo = SQPGETTEMPO();
        facts.paused = paused_;
        facts.positionMs = SQPGETPLAYINGTIME();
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
            // Every line ends in a newline, so the cursor rests just below the last frame; going
            // up linesDrawn_ lines returns to its first line.
            frame += "\033[" + std::to_string(linesDrawn_) + "A";
        }
        for (const std::string &line : lines) frame += "\r\033[K" + line + "\n";
        frame += "\033[J";
        linesDrawn_ = lines.size();
        std::fputs(frame.c_str(), stdout);
        std::fflush(stdout);
    }

    // Takes the frame away, so the next song's starts where this one's stood.
    void EraseFrame() {
        // With nothing drawn, nothing may be sent: terminals commonly read a cursor-up count of 0
        // as 1.
        if (linesDrawn_ > 0) std::printf("\033[%zuA\r\033[J", linesDrawn_);
        linesDrawn_ = 0;
        std::fflush(stdout);
    }

    void PrintLine() {
        std::printf("%s / %s  left %3d right %3d  channels", ClockText(SQPGETPLAYINGTIME()).c_str(),
                    song_.lengthMs < RERED_LENGTH_UNKNOWN ? ClockText(song_.lengthMs).c_str() : "?", meters_.overall[0],
                    meters_.overall[1]);
        for (const uint8_t level : meters_.channels) std::printf(" %d", level);
        std::printf("\n");
        std::fflush(stdout);
    }

    // The title and tempo again when they change as the song plays (a Set Tempo, a name met
    // on the way); the song's header showed them as it started.
    void PrintChanges() {
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        const int tempo = SQPGETTEMPO();
        // The first call only records what is playing; a negative shownTempo_ marks that nothing
        // has been recorded yet.
        if (shownTempo_ < 0) {
            shownTempo_ = tempo;
            shownTitle_ = title;
        }
        if (tempo != shownTempo_ && tempo > 0) std::printf("tempo:  %d bpm\n", tempo);
        if (shownTitle_ != title) std::printf("title:  %s\n", title[0] != '\0' ? PrintableText(title).c_str() : "(none)");
        shownTempo_ = tempo;
        shownTitle_ = title;
    }

    // Each lyric line once, as it begins.
    void PrintNewLyrics() {
        if (song_.lyrics == nullptr) return;
        const uint64_t now = SQPGETPLAYINGTIME();
        // lyricsShown_ only grows, so a jump back repeats no line, and a jump on prints the lines
        // passed over together.
        while (lyricsShown_ < song_.lyrics->size() && (*song_.lyrics)[lyricsShown_].Starts() <= now) {
            std::printf("words:  %s\n", (*song_.lyrics)[lyricsShown_].Text().c_str());
            ++lyricsShown_;
        }
        std::fflush(stdout);
    }

private:
    const NowPlaying &song_;
    bool paused_ = false;
    size_t linesDrawn_ = 0;
    size_t lyricsShown_ = 0;
    int shownTempo_ = -1;
    std::string shownTitle_;
    FrameFacts meters_;
};

} // namespace

KeyboardSession::KeyboardSession() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    termios raw = savedTerminal;
    // Without ICANON keys arrive without Enter. ISIG is left alone, so Ctrl-C still raises its
    // signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // True only on success, so the destructor restores the settings just when they were changed.
    rawTerminal = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyboardSession::~KeyboardSession() {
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
    while (going && interrupted == 0 && display.Going()) {
        if (drawn) {
            display.DrawFrame();
        } else if (!song.quiet) {
            display.PrintChanges();
            display.PrintNewLyrics();
            if (std::chrono::steady_clock::now() >= nextLine) {
                display.PrintLine();
                // Adding to the planned time, not to the current one, stops the loop's delays from
                // building up between lines.
                nextLine += std::chrono::seconds(1);
            }
        }
        if (KeysReadable()) {
            going = display.Handle(ReadKey(frameMs), end);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
        }
    }
    if (drawn) {
        display.EraseFrame();
        std::fputs("\033[?25h", stdout);
        sigaction(SIGWINCH, &previous, nullptr);
    }
    return interrupted != 0 ? SongEnd::stopped : end;
}
