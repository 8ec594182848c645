// rered play: opens a song, starts it on a MIDI port and shows its position until it ends
// or the user interrupts; then stops and closes. Only the public header is used.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/rered.h"
#include "host/command_line.h"
#include "host/commands.h"
#include "host/live_display.h"
#include "host/printable_text.h"

namespace {

const char playUsage[] =
    "usage: rered play [OPTIONS] FILE\n"
    "\n"
    "options:\n"
    "  --device N         MIDI output port N (see 'rered devices'; default 0)\n"
    "  --device synth     the synthesizer, with live level meters\n"
    "  --start MS         begin at MS milliseconds, with the song's settings up to there\n"
    "  --quick            play eight times faster\n"
    "  --tempo BPM        begin at BPM beats per minute (the song's tempo changes still apply)\n"
    "  --mute CH[,CH...]  silence the notes of these channels (1 to 16)\n"
    "  --no-reset         do not send GM System On and GS Reset before playing\n";

struct PlayOptions {
    const char *path = nullptr;
    int16_t device = 0;
    uint32_t startMs = 0;
    bool quick = false;
    uint16_t tempo = 0; // 0: the song's own
    std::vector<int16_t> muted;
    bool sendResets = true;
};

bool ParseChannels(const char *text, std::vector<int16_t> &channels) {
    std::string list = text != nullptr ? text : "";
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = list.find(',', from);
        const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        long channel = 0;
        if (!ParseNumber(item.c_str(), 1, 16, channel)) return false;
        channels.push_back(static_cast<int16_t>(channel - 1));
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
    return false;
}

// 0 parsed; 1 help shown; 2 a usage error was reported.
int ParsePlayOptions(int argc, char **argv, PlayOptions &options) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(playUsage, stdout);
            return 1;
        } else if (std::strcmp(arg, "--device") == 0 && value != nullptr && std::strcmp(value, "synth") == 0) {
            options.device = SYNTH_DEVICE;
            ++i;
        } else if (std::strcmp(arg, "--device") == 0) {
            if (!ParseNumber(value, 0, SYNTH_HOSTED_DEVICE - 1, number)) {
                std::fprintf(stderr, "rered play: --device needs a port number\n");
                return 2;
            }
            options.device = static_cast<int16_t>(number);
            ++i;
        } else if (std::strcmp(arg, "--start") == 0) {
            if (!ParseNumber(value, 0, LONG_MAX, number) || number > 0xFFFFFFFFL) {
                std::fprintf(stderr, "rered play: --start needs a time in milliseconds\n");
                return 2;
            }
            options.startMs = static_cast<uint32_t>(number);
            ++i;
        } else if (std::strcmp(arg, "--tempo") == 0) {
            if (!ParseNumber(value, 1, 65535, number)) {
                std::fprintf(stderr, "rered play: --tempo needs beats per minute, 1 to 65535\n");
                return 2;
            }
            options.tempo = static_cast<uint16_t>(number);
            ++i;
        } else if (std::strcmp(arg, "--mute") == 0) {
            if (!ParseChannels(value, options.muted)) {
                std::fprintf(stderr, "rered play: --mute needs channels 1 to 16, separated by commas\n");
                return 2;
            }
            ++i;
        } else if (std::strcmp(arg, "--quick") == 0) {
            options.quick = true;
        } else if (std::strcmp(arg, "--no-reset") == 0) {
            options.sendResets = false;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "rered play: unknown option '%s'\n\n%s", arg, playUsage);
            return 2;
        } else if (options.path != nullptr) {
            std::fprintf(stderr, "rered play: one file at a time\n");
            return 2;
        } else {
            options.path = arg;
        }
    }
    if (options.path == nullptr) {
        std::fprintf(stderr, "%s", playUsage);
        return 2;
    }
    return 0;
}

const char *OpenError(int16_t result) {
    switch (result) {
    case RERED_NOTHING: return "the file cannot be opened";
    case RERED_NOT_MIDI: return "not a playable music file";
    case RERED_NO_MEMORY: return "not enough memory for the song";
    default: return "the library refused the file";
    }
}

std::string DeviceName(int16_t device) {
    return device == SYNTH_DEVICE ? std::string("the synthesizer") : "MIDI port " + std::to_string(device);
}

std::string Clock(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

void PrintSongHeader(const PlayOptions &options, uint32_t lengthMs, int16_t openResult) {
    char title[256] = {};
    SQPGETSEQNAME(title, sizeof title);
    std::printf("file:   %s\n", options.path);
    if (openResult == RERED_MCI_OPENED) {
        std::printf("player: not MIDI for the native reader; the media-control fallback plays it\n");
    }
    std::printf("title:  %s\n", title[0] != '\0' ? PrintableText(title).c_str() : "(none)");
    const int16_t bpm = SQPGETTEMPO();
    if (bpm > 0) std::printf("tempo:  %d bpm\n", bpm);
    if (lengthMs == 0xFFFFFFFE) {
        std::printf("length: too long to count\n");
    } else {
        std::printf("length: %s\n", Clock(lengthMs).c_str());
    }
    std::fflush(stdout);
}

// The tempo and title as the library reports them; both can change while the song plays (a
// Set Tempo, a name event met on the way).
struct SongFacts {
    int16_t bpm = -1;
    std::string title;
};

SongFacts ReadSongFacts() {
    SongFacts facts;
    char title[256] = {};
    SQPGETSEQNAME(title, sizeof title);
    facts.title = title;
    facts.bpm = SQPGETTEMPO();
    return facts;
}

// Prints what changed since shown, each on a line of its own.
void ShowChanges(SongFacts &shown, bool terminal) {
    const SongFacts now = ReadSongFacts();
    const bool tempoChanged = now.bpm != shown.bpm && now.bpm > 0;
    const bool titleChanged = now.title != shown.title;
    if (!tempoChanged && !titleChanged) return;
    if (terminal) std::printf("\r\033[K");
    if (tempoChanged) std::printf("tempo:  %d bpm\n", now.bpm);
    if (titleChanged) std::printf("title:  %s\n", now.title.empty() ? "(none)" : PrintableText(now.title.c_str()).c_str());
    std::fflush(stdout);
    shown = now;
}

// Shows the position, and the tempo and title as they change, until the song ends or the
// user interrupts.
void WatchPlayback(uint32_t lengthMs, SongFacts shown) {
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    uint32_t shownSecond = UINT32_MAX;
    while (interrupted == 0 && SQPGETPLAYSTATUS(nullptr, nullptr, nullptr) != 0) {
        ShowChanges(shown, terminal);
        const uint32_t position = SQPGETPLAYINGTIME();
        if (terminal) {
            std::printf("\r%s / %s ", Clock(position).c_str(), Clock(lengthMs).c_str());
            std::fflush(stdout);
        } else if (position / 1000 != shownSecond) {
            shownSecond = position / 1000;
            std::printf("%s\n", Clock(position).c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (terminal) std::printf("\n");
}

} // namespace

int RunPlay(int argc, char **argv) {
    PlayOptions options;
    const int parsed = ParsePlayOptions(argc, argv, options);
    if (parsed != 0) return parsed == 1 ? 0 : 2;

    uint32_t lengthMs = 0;
    const int16_t opened = SQPOPEN(options.path, &lengthMs);
    if (opened < 0) {
        std::fprintf(stderr, "rered play: %s: %s\n", options.path, OpenError(opened));
        return 1;
    }
    PrintSongHeader(options, lengthMs, opened);
    const SongFacts shown = ReadSongFacts();

    if (options.startMs != 0 && SQPLOCATE(options.startMs, 1, options.device) != 0) {
        if (opened == RERED_MCI_OPENED) {
            std::fprintf(stderr, "rered play: the media-control fallback cannot start at %u ms\n", options.startMs);
        } else {
            std::fprintf(stderr, "rered play: cannot start at %u ms on %s\n", options.startMs, DeviceName(options.device).c_str());
        }
        SQPCLOSE();
        return 1;
    }
    // After the locate, whose reset takes the song's own tempo again.
    if (options.tempo != 0) SQPSETTEMPO(options.tempo);
    SQPQUICKPLAY(options.quick ? 1 : 0);
    for (const int16_t channel : options.muted) SQPTRACKAVCTIVE(channel, 0);

    InstallInterruptHandler();

    const int16_t started = SQPPLAYSTART(options.device, options.sendResets ? 1 : 0);
    if (started != 0) {
        if (opened == RERED_MCI_OPENED) {
            std::fprintf(stderr, "rered play: the media-control fallback cannot play the file\n");
        } else {
            std::fprintf(stderr, "rered play: cannot play on %s (see 'rered devices')\n", DeviceName(options.device).c_str());
        }
        SQPCLOSE();
        return 1;
    }
    if (options.device == SYNTH_DEVICE) {
        RunLiveDisplay(options.device, lengthMs, interrupted);
    } else {
        WatchPlayback(lengthMs, shown);
    }
    SQPPLAYSTOP();
    SQPCLOSE();
    if (interrupted != 0) std::printf("stopped\n");
    return 0;
}
