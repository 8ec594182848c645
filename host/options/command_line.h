// What every rered command needs from its command line and the terminal.
#pragma once

#include <csignal>

// A whole decimal number within [min, max]; false for anything else.
bool ParseNumber(const char *text, long min, long max, long &value);

// The signal, Ctrl-C's SIGINT or SIGTERM, once InstallInterruptHandler has run; a command stops
// and closes.
extern volatile sig_atomic_t interrupted;
void InstallInterruptHandler();
// The exit status of a command the signal ended, by the shell's rule of 128 and its number.
int InterruptedStatus();
