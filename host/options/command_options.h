// A command's options as one table: the command line is read through it and --help is printed
// from it, so the two never drift apart (the man page is made from --help).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/options/command_line.h"

struct Option {
    char shortName = 0;              // 0: only the long form
    const char *longName = nullptr;
    const char *valueName = nullptr; // nullptr: a flag that takes no value
    const char *help = nullptr;
    // Takes the value (nullptr for a flag); false, with why filled, when the value is refused.
    std::function<bool(const char *value, std::string &why)> apply;
};

struct CommandText {
    const char *name;     // "play"
    const char *operands; // "FILE...", or "" for none
    const char *about;    // what the command does, one paragraph
    const char *notes;    // printed after the options; may be nullptr
};

enum class ParseResult { run, helpShown, usageError };

// Reads argv (argv[0] is the command's name) the GNU way: "--opt=value", "--opt value", "-o value",
// "-ovalue", unambiguous abbreviations of long names, options and operands in any order, and
// "--" before operands that start with '-'. -h/--help is added to every table. Usage errors are
// reported on stderr.
ParseResult ParseCommandLine(const CommandText &command, const std::vector<Option> &options, int argc, char **argv,
                             std::vector<std::string> &operands);

void PrintCommandHelp(const CommandText &command, const std::vector<Option> &options, FILE *out);

// Says on stderr that the command line is wrong and how to get help; returns the exit status 2.
int UsageError(const CommandText &command, const std::string &message);

Option FlagOption(char shortName, const char *longName, const char *help, bool &target);
Option QuietOption(bool &quiet);
Option TextOption(char shortName, const char *longName, const char *valueName, const char *help, const char *&target);

template <typename Number>
Option NumberOption(char shortName, const char *longName, const char *valueName, const char *help, long min, long max,
                    Number &target) {
    return {shortName, longName, valueName, help, [min, max, &target](const char *value, std::string &why) {
                long number = 0;
                if (!ParseNumber(value, min, max, number)) {
                    why = "needs a whole number from " + std::to_string(min) + " to " + std::to_string(max);
                    return false;
                }
                target = static_cast<Number>(number);
                return true;
            }};
}
