// Runs the rered program (or any shell command line) and keeps its exit status and its
// standard output and error together.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandRun {
    int status = -1;
    std::string output;
};

inline CommandRun RunCommandLine(const std::string &command) {
    CommandRun run;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A path as one word of a command line (paths with a single quote are not used here).
inline std::string ShellWord(const std::string &path) {
    std::string word(1, '\'');
    return word.append(path).append(1, '\'');
}
