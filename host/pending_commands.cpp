// Commands whose implementation has not landed yet.
#include <cstdio>

#include "host/commands.h"

namespace {
int NotYet(const char *name) {
    std::fprintf(stderr, "rered: '%s' is not available in this build yet\n", name);
    return 2;
}
} // namespace

int RunRender(int, char **) { return NotYet("render"); }
