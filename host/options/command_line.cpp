/*
 * Reads bounded numbers, and turns SIGINT and SIGTERM into a flag that commands can poll and an
 * exit status.
 */
#include "host/options/command_line.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>

volatile sig_atomic_t interrupted = 0;

namespace {
void OnInterrupt(int signal) { interrupted = signal; }
} // namespace

bool ParseNumber(const char *text, long min, long max, long &value) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // The errno check catches values too large for long, and *end rejects trailing text such as
    // "12x".
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max) return false;
    value = parsed;
    return true;
}

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptedStatus() { return 128 + interrupted; }
