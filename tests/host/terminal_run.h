// Runs a command line on a pseudo-terminal of a given size, typing keys at given times, and
// keeps all it wrote there with its exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct TypedKeys {
    int afterMs; // from when the output first holds the starting text
    std::string bytes;
};

struct TerminalRun {
    int status = -1;
    std::string output;
};

inline TerminalRun RunOnTerminal(const std::string &command, unsigned short columns, unsigned short rows,
                                 const std::string &starting, const std::vector<TypedKeys> &keys) {
    using Clock = std::chrono::steady_clock;
    TerminalRun run;
    winsize size{rows, columns, 0, 0};
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (child < 0) return run;
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    std::optional<Clock::time_point> start;
    size_t typed = 0;
    for (;;) {
        const auto now = Clock::now();
        if (now > giveUp) {
            ::kill(child, SIGKILL);
            break;
        }
        if (!start && run.output.find(starting) != std::string::npos) start = now;
        const auto elapsed = start ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count() : -1;
        if (typed < keys.size() && elapsed >= keys[typed].afterMs) {
            const std::string &bytes = keys[typed++].bytes;
            if (::write(terminal, bytes.data(), bytes.size()) < 0) break;
        }
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0) break; // the program and all it started have closed the terminal
        run.output.append(buffer, static_cast<size_t>(count));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The lines as a terminal shows them: escape sequences taken out, split at line feeds and
// carriage returns.
inline std::vector<std::string> ShownLines(const std::string &output) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '\x1B' && i + 1 < output.size() && output[i + 1] == '[') {
            i += 2;
            while (i < output.size() && !(output[i] >= '@' && output[i] <= '~')) ++i;
        } else if (c == '\n' || c == '\r') {
            if (!lines.back().empty()) lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}
