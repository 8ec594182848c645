#include "host/live_display.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "api/rered.h"
#include "host/printable_text.h"

namespace {

constexpr uint32_t jumpMs = 5000;
constexpr int frameMs = 50;
constexpr int barWidth = 40;

enum class Key { none, pause, back, forward, quit };

// Keys arrive one by one, without echo, while the display runs; the terminal is put back after.
class RawTerminal {
public:
    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        std::fputs("\033[?25l", stdout); // no cursor flicker
    }
    ~RawTerminal() {
        std::fputs("\033[?25h", stdout);
        if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;

    // Waits up to ms for a key.
    Key ReadKey(int ms) const {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, ms) <= 0) return Key::none;
        unsigned char bytes[8];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) return Key::none;
        if (bytes[0] == ' ') return Key::pause;
        if (bytes[0] == 'q' || bytes[0] == 'Q') return Key::quit;
        if (count >= 3 && bytes[0] == 0x1B && bytes[1] == '[') {
            if (bytes[2] == 'D') return Key::back;
            if (bytes[2] == 'C') return Key::forward;
        }
        return Key::none;
    }

private:
    termios saved_{};
    bool active_ = false;
};

std::string Clock(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

std::string Bar(uint32_t value, uint32_t full, int width) {
    const int filled = full == 0 ? 0 : static_cast<int>(std::min<uint64_t>(value, full) * width / full);
    return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
}

struct Meters {
    uint8_t channels[16] = {};
    uint8_t overall[2] = {};
};

class Display {
public:
    Display(int16_t device, uint32_t lengthMs) : device_(device), lengthMs_(lengthMs) {}

    // Applies a key; false when the user quits.
    bool Handle(Key key) {
        switch (key) {
        case Key::quit: return false;
        case Key::pause:
            if (paused_) {
                paused_ = SQPPLAYSTART(device_, 0) != 0;
            } else {
                paused_ = SQPPLAYSTOP() == 0;
            }
            return true;
        case Key::back:
        case Key::forward: {
            const uint32_t now = SQPGETPLAYINGTIME();
            uint32_t target = key == Key::back ? (now > jumpMs ? now - jumpMs : 0) : now + jumpMs;
            if (lengthMs_ < 0xFFFFFFFE) target = std::min(target, lengthMs_);
            // The locate stops playback; programs and controllers up to there are chased.
            SQPLOCATE(target, 1, device_);
            if (!paused_) paused_ = SQPPLAYSTART(device_, 0) != 0;
            return true;
        }
        case Key::none: return true;
        }
        return true;
    }

    // Playing on, or paused by the user; false once the song has ended or stopped otherwise.
    bool Going() { return paused_ || Read() != 0; }

    void DrawTerminal() {
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        const uint32_t position = SQPGETPLAYINGTIME();
        std::string frame;
        if (linesDrawn_ > 0) frame += "\033[" + std::to_string(linesDrawn_) + "A";
        int lines = 0;
        auto line = [&](const std::string &text) {
            frame += "\r\033[K" + text + "\n";
            ++lines;
        };
        line(std::string("title:  ") + (title[0] != '\0' ? PrintableText(title) : "(none)"));
        char tempo[64];
        std::snprintf(tempo, sizeof tempo, "tempo:  %d bpm%s", SQPGETTEMPO(), paused_ ? "   [paused]" : "");
        line(tempo);
        const bool lengthKnown = lengthMs_ < 0xFFFFFFFE;
        line(Clock(position) + " [" + Bar(position, lengthKnown ? lengthMs_ : 0, barWidth) + "] " +
             (lengthKnown ? Clock(lengthMs_) : std::string("?")));
        for (int ch = 0; ch < 16; ++ch) {
            char label[16];
            std::snprintf(label, sizeof label, "ch %2d  ", ch + 1);
            line(label + Bar(meters_.channels[ch], 127, barWidth));
        }
        line("left   " + Bar(meters_.overall[0], 127, barWidth));
        line("right  " + Bar(meters_.overall[1], 127, barWidth));
        line("space pause/resume   <- -> 5 s back/on   q quit");
        linesDrawn_ = lines;
        std::fputs(frame.c_str(), stdout);
        std::fflush(stdout);
    }

    void PrintLine() {
        std::printf("%s / %s  left %3d right %3d  channels", Clock(SQPGETPLAYINGTIME()).c_str(),
                    lengthMs_ < 0xFFFFFFFE ? Clock(lengthMs_).c_str() : "?", meters_.overall[0], meters_.overall[1]);
        for (int ch = 0; ch < 16; ++ch) std::printf(" %d", meters_.channels[ch]);
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    uint32_t Read() { return SQPGETPLAYSTATUS(meters_.channels, meters_.overall, nullptr); }

    const int16_t device_;
    const uint32_t lengthMs_;
    bool paused_ = false;
    int linesDrawn_ = 0;
    Meters meters_;
};

} // namespace

void RunLiveDisplay(int16_t device, uint32_t lengthMs, const volatile sig_atomic_t &interrupted) {
    Display display(device, lengthMs);
    if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) {
        const RawTerminal terminal;
        while (interrupted == 0 && display.Going()) {
            display.DrawTerminal();
            if (!display.Handle(terminal.ReadKey(frameMs))) break;
        }
        return;
    }
    auto nextLine = std::chrono::steady_clock::now();
    while (interrupted == 0 && display.Going()) {
        if (std::chrono::steady_clock::now() >= nextLine) {
            display.PrintLine();
            nextLine += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
    }
}
