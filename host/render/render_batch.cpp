#include "host/render/render_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/options/command_line.h"
#include "host/text/printable_text.h"

namespace {

struct Child {
    pid_t pid = -1;
    int errors = -1; // read end of the child's stderr
    size_t job = 0;
    std::string said; // what the child wrote on stderr
};

struct Failure {
    std::string input;
    std::string why;
};

// The child's side: stdout to nothing, stderr into the pipe, the song rendered, and out with
// its status. The parent is single-threaded when it forks, so the child may do anything.
[[noreturn]] void RunChild(SongRenderJob job, int errorPipe, pid_t parent) {
    // A child whose parent is gone stops, as an interrupted one does, instead of writing on.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(130);
    const int nothing = ::open("/dev/null", O_WRONLY);
    if (nothing >= 0) ::dup2(nothing, STDOUT_FILENO);
    ::dup2(errorPipe, STDERR_FILENO);
    job.quiet = true;
    job.progress = false;
    job.keepInterrupted = false; // so --skip-existing never takes a cut-off file for a done one
    job.temporaryNames = true;
    const int status = RenderSongFile(job);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

bool Launch(const SongRenderJob &job, size_t index, std::vector<Child> &running, std::string &why) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        ::close(ends[0]);
        RunChild(job, ends[1], parent);
    }
    ::close(ends[1]);
    running.push_back({pid, ends[0], index, {}});
    return true;
}

// Reads what the children wrote, waiting up to timeoutMs for any of them to write or end.
void ReadChildren(std::vector<Child> &running, int timeoutMs) {
    std::vector<pollfd> watched;
    for (const Child &child : running) {
        if (child.errors >= 0) watched.push_back({child.errors, POLLIN, 0});
    }
    if (watched.empty() || ::poll(watched.data(), watched.size(), timeoutMs) <= 0) return;
    for (const pollfd &entry : watched) {
        if (entry.revents == 0) continue;
        Child &child = *std::find_if(running.begin(), running.end(), [&](const Child &c) { return c.errors == entry.fd; });
        char buffer[1024];
        const ssize_t got = ::read(child.errors, buffer, sizeof buffer);
        if (got > 0) {
            // A child says a line or two; more is kept only up to a bound.
            if (child.said.size() < 4096) child.said.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            ::close(child.errors);
            child.errors = -1;
        }
    }
}

std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t newline = text.rfind('\n');
    if (newline != std::string::npos) text.erase(0, newline + 1);
    const std::string prefix = "rered render: ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

std::string WhyEnded(int status, const std::string &said, const std::string &input) {
    if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    std::string line = LastLine(said);
    if (line.rfind(input + ": ", 0) == 0) line.erase(0, input.size() + 2); // the summary names it already
    return line.empty() ? "failed with status " + std::to_string(WEXITSTATUS(status)) : line;
}

std::string BaseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int RenderBatch(const std::vector<SongRenderJob> &jobs, int parallel, const BatchSummary &summary) {
    InstallInterruptHandler();
    const auto started = std::chrono::steady_clock::now();
    std::vector<Child> running;
    std::vector<Failure> failures;
    size_t next = 0;
    size_t rendered = 0;
    bool stopping = false;
    std::string lastDone;
    while ((next < jobs.size() && !stopping) || !running.empty()) {
        if (interrupted != 0 && !stopping) {
            stopping = true;
            // Ctrl-C reaches the children too; a SIGTERM given to this process alone is passed on.
            for (const Child &child : running) ::kill(child.pid, SIGTERM);
        }
        while (!stopping && next < jobs.size() && running.size() < static_cast<size_t>(parallel)) {
            std::string why;
            if (Launch(jobs[next], next, running, why)) {
                ++next;
            } else if (running.empty()) {
                failures.push_back({jobs[next].input, why}); // nothing to wait for: give up on this one
                ++next;
            } else {
                break; // tried again once a child has ended
            }
        }
        ReadChildren(running, 100);
        for (auto child = running.begin(); child != running.end();) {
            int status = 0;
            if (child->errors >= 0 || ::waitpid(child->pid, &status, WNOHANG) != child->pid) {
                ++child; // its stderr is read to the end first, so nothing it said is lost
                continue;
            }
            const std::string &input = jobs[child->job].input;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                ++rendered;
                lastDone = BaseName(input);
            } else if (!(WIFEXITED(status) && (WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGTERM))) {
                failures.push_back({input, WhyEnded(status, child->said, input)});
            }
            child = running.erase(child);
        }
        if (summary.progress) {
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %zu running, %zu failed%s%s", rendered + failures.size(), jobs.size(),
                         running.size(), failures.size(), lastDone.empty() ? "" : "; last done: ", lastDone.c_str());
            std::fflush(stderr);
        }
    }
    if (summary.progress) std::fputc('\n', stderr);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!summary.quiet) {
        std::printf("rendered %zu of %zu files in %.1f s (%.2f files per second)", rendered, jobs.size() + summary.skipped,
                    seconds, seconds > 0 ? static_cast<double>(rendered) / seconds : 0.0);
        if (summary.skipped > 0) std::printf("; %zu skipped, already there", summary.skipped);
        if (!failures.empty()) std::printf("; %zu failed", failures.size());
        std::printf("\n");
    }
    for (const Failure &failure : failures) {
        std::fprintf(stderr, "rered render: failed: %s: %s\n", PrintableText(failure.input).c_str(),
                     PrintableText(failure.why).c_str());
    }
    if (interrupted != 0) {
        std::fprintf(stderr, "rered render: interrupted; %zu files not rendered\n", jobs.size() - rendered - failures.size());
        return InterruptedStatus();
    }
    return failures.empty() ? 0 : 1;
}
