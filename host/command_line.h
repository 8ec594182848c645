// What every rered command needs from its command line and the terminal.
#pragma once

#include <csignal>

// A whole decimal number within [min, max]; false for anything else.
bool ParseNumber(const char *text, long min, long max, long &value);

// Set by Ctrl-C or SIGTERM once InstallInterruptHandler has run; a command stops and closes.
extern volatile sig_atomic_t interrupted;
void InstallInterruptHandler();
