/*
 * Turns a table of Option rows into both a getopt_long parser and a printed help page.
 * ParseCommandLine adds the help row, builds getopt's tables from the rows, and maps each option
 * code it gets back to a row through FindByCode; that row's apply then checks and stores the
 * value. Values are applied as they are met, so a command line that fails halfway leaves earlier
 * targets changed. The functions at the end make the common kinds of row.
 */
#include "host/options/command_options.h"

#include <getopt.h>

#include <cstring>

#include "host/text/printable_text.h"

namespace {

// Above any char value, so codes for rows without a letter cannot clash with letters.
constexpr int firstLongOnlyCode = 256;
constexpr size_t helpColumn = 28;
constexpr size_t lineWidth = 80;

// The empty apply is what marks the help row: ParseCommandLine shows help for a row without one,
// so all other rows need an apply.
Option HelpOption() { return {'h', "help", nullptr, "show this help and exit", nullptr}; }

// The code getopt_long returns for a row: its short letter, else one past the letters.
int CodeOf(const Option &option, size_t index) {
    // Row 3 without a letter gets 259. Such a code depends on the position, so lookups must use
    // the same rows in the same order.
    return option.shortName != 0 ? option.shortName : firstLongOnlyCode + static_cast<int>(index);
}

const Option *FindByCode(const std::vector<Option> &options, int code) {
    for (size_t i = 0; i < options.size(); ++i) {
        if (CodeOf(options[i], i) == code) return &options[i];
    }
    return nullptr;
}

std::string Spelling(const Option &option) { return std::string("--") + option.longName; }

// Words of text laid into lines from column `indent` up to lineWidth.
std::string Wrapped(const std::string &text, size_t indent, size_t firstColumn) {
    std::string out;
    size_t column = firstColumn;
    size_t from = 0;
    while (from < text.size()) {
        if (text[from] == '\n') {
            out += '\n';
            column = 0;
            ++from;
            continue;
        }
        size_t end = text.find_first_of(" \n", from);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(from, end - from);
        // Short of the indent, pad up to it; past it, start a new line if the word would end
        // beyond column 80, else add a space. From column 75 a 4-letter word ends at 80 and stays,
        // while a 5-letter one wraps. A word starting at the indent itself is not moved, so an
        // overlong one simply runs past the edge.
        if (column < indent) {
            out.append(indent - column, ' ');
            column = indent;
        } else if (column > indent && column + 1 + word.size() > lineWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // One space is consumed, but a newline is left for the top of the loop, which resets the
        // column.
        from = end < text.size() && text[end] == ' ' ? end + 1 : end;
    }
    return out;
}

} // namespace

ParseResult ParseCommandLine(const CommandText &command, const std::vector<Option> &commandOptions, int argc, char **argv,
                             std::vector<std::string> &operands) {
    std::vector<Option> options = commandOptions;
    options.push_back(HelpOption());
    // '-': operands come back in place as code 1, so they keep their order; ':': a missing
    // value is told apart from an unknown option.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        const Option &row = options[i];
        const int hasValue = row.valueName != nullptr ? required_argument : no_argument;
        if (row.shortName != 0) {
            shortOptions += row.shortName;
            if (hasValue == required_argument) shortOptions += ':';
        }
        longOptions.push_back({row.longName, hasValue, nullptr, CodeOf(row, i)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // getopt's own messages are off; UsageError words them instead.
    opterr = 0;
    optind = 0; // a fresh scan, also when a command line was parsed before in this process
    for (;;) {
        const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == 1) {
            operands.emplace_back(optarg);
            continue;
        }
        const char *given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (code == ':') {
            const Option *row = FindByCode(options, optopt);
            if (row != nullptr) UsageError(command, Spelling(*row) + " needs a value (" + row->valueName + ")");
            else UsageError(command, std::string("'") + given + "' needs a value");
            return ParseResult::usageError;
        }
        if (code == '?') {
            // getopt sets optopt to the row's code when a flag is given a value, as in
            // --quiet=yes, to the letter for an unknown short option, and to 0 for an unknown or
            // ambiguous long one.
            const Option *row = optopt != 0 ? FindByCode(options, optopt) : nullptr;
            if (row != nullptr) UsageError(command, Spelling(*row) + " takes no value");
            else if (optopt != 0 && optopt < firstLongOnlyCode) UsageError(command, std::string("unknown option '-") + static_cast<char>(optopt) + "'");
            else UsageError(command, std::string("unknown or ambiguous option '") + given + "'");
            return ParseResult::usageError;
        }
        const Option *row = FindByCode(options, code);
        if (row == nullptr) return ParseResult::usageError;
        if (row->apply == nullptr) { // help
            // Passes the caller's table, since PrintCommandHelp adds the help row itself.
            PrintCommandHelp(command, commandOptions, stdout);
            return ParseResult::helpShown;
        }
        std::string why;
        if (!row->apply(row->valueName != nullptr ? optarg : nullptr, why)) {
            UsageError(command, Spelling(*row) + " '" + (optarg != nullptr ? optarg : "") + "': " + why);
            return ParseResult::usageError;
        }
    }
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]); // after "--"
    return ParseResult::run;
}

void PrintCommandHelp(const CommandText &command, const std::vector<Option> &commandOptions, FILE *out) {
    std::vector<Option> options = commandOptions;
    options.push_back(HelpOption());
    std::string text = std::string("Usage: rered ") + command.name + " [OPTION]...";
    if (command.operands[0] != '\0') text += std::string(" ") + command.operands;
    // A blank line after the usage keeps it a line of its own in the man page help2man makes.
    text += "\n\n" + Wrapped(command.about, 0, 0) + "\n\nOptions:\n";
    for (const Option &row : options) {
        // Six spaces stand in for "  -q, ", so the long names line up.
        std::string names = row.shortName != 0 ? std::string("  -") + row.shortName + ", " : std::string("      ");
        names += Spelling(row);
        if (row.valueName != nullptr) names += std::string("=") + row.valueName;
        text += names;
        // Names of up to 26 characters share the line with their help, leaving a gap of at least
        // 2; longer ones push it to the next line.
        if (names.size() + 2 > helpColumn) {
            text += "\n";
            text += Wrapped(row.help, helpColumn, 0);
        } else {
            text += Wrapped(row.help, helpColumn, names.size());
        }
        text += "\n";
    }
    if (command.notes != nullptr) text += "\n" + Wrapped(command.notes, 0, 0) + "\n";
    std::fputs(text.c_str(), out);
}

int UsageError(const CommandText &command, const std::string &message) {
    std::fprintf(stderr, "rered %s: %s\nTry 'rered help %s' for more information.\n", command.name, PrintableText(message).c_str(),
                 command.name);
    return 2;
}

Option FlagOption(char shortName, const char *longName, const char *help, bool &target) {
    // Captures target by reference, so the variable must outlive the row.
    return {shortName, longName, nullptr, help, [&target](const char *, std::string &) {
                target = true;
                return true;
            }};
}

Option QuietOption(bool &quiet) { return FlagOption('q', "quiet", "print nothing but errors", quiet); }

Option TextOption(char shortName, const char *longName, const char *valueName, const char *help, const char *&target) {
    return {shortName, longName, valueName, help, [&target](const char *value, std::string &why) {
                if (value == nullptr || value[0] == '\0') {
                    why = "must not be empty";
                    return false;
                }
                // Keeps the pointer, not a copy, so the text must stay valid for as long as target
                // is read.
                target = value;
                return true;
            }};
}
