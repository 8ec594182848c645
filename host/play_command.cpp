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
#include "host/command_options.h"
#include "host/commands.h"
#include "host/device_choice.h"
#include "host/live_display.h"
#include "host/printable_text.h"
#include "platform/midi_out.h"

namespace {

const CommandText playText = {
    "play", "FILE",
    "Plays a music file to a MIDI port or the synthesizer and shows its position until it ends.",
    deviceSyntaxHelp};

// A startMs or tempo of 0 makes RunPlay skip the call for it, so "--start 0" is the same as no
// option.
struct PlayOptions {
    DeviceChoice device;
    uint32_t startMs = 0;
    bool quick = false;
    uint16_t tempo = 0; // 0: the song's own
    std::vector<int16_t> muted;
    bool noReset = false;
    bool quiet = false;
};

// Appends each channel less one, so "1,10" adds 0 and 9; duplicates stay. On a bad item it returns
// false with the earlier channels already appended. A null text is read as an empty list.
bool ParseChannels(const char *text, std::vector<int16_t> &channels) {
    std::string list = text != nullptr ? text : "";
    size_t from = 0;
    // With <= an empty item at the very end, as after the comma in "1,", still reaches ParseNumber
    // instead of ending the loop.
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

// The mute entry holds a reference to o, so o must outlive the table. Both -d and -p fill the same
// o.device.
std::vector<Option> PlayOptionTable(PlayOptions &o) {
    return {
        DeviceOption('d', "device", o.device),
        DeviceOption('p', "port", o.device),
        NumberOption(0, "start", "MS", "begin at MS milliseconds, with the song's settings up to there", 0, 0xFFFFFFFFL, o.startMs),
        FlagOption(0, "quick", "play eight times faster", o.quick),
        NumberOption(0, "tempo", "BPM", "begin at BPM beats per minute (the song's tempo changes still apply)", 1, 65535, o.tempo),
        {0, "mute", "CH[,CH...]", "silence the notes of these channels (1 to 16)",
         [&o](const char *value, std::string &why) {
             if (ParseChannels(value, o.muted)) return true;
             why = "needs channels 1 to 16, separated by commas";
             return false;
         }},
        FlagOption(0, "no-reset", "do not send GM System On and GS Reset before playing", o.noReset),
        QuietOption(o.quiet),
    };
}

const char *OpenError(int16_t result) {
    switch (result) {
    case RERED_NOTHING: return "the file cannot be opened";
    case RERED_NOT_MIDI: return "not a playable music file";
    case RERED_NO_MEMORY: return "not enough memory for the song";
    default: return "the library refused the file";
    }
}

// Minutes run on past 59 and tenths are cut, not rounded: 3723456 ms gives 62:03.4.
std::string Clock(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
    return text;
}

// Needs the song open: the title and tempo come from the library, not from the arguments.
void PrintSongHeader(const std::string &path, uint32_t lengthMs, int16_t openResult) {
    char title[256] = {};
    SQPGETSEQNAME(title, sizeof title);
    std::printf("file:   %s\n", path.c_str());
    // This result is a successful open too; RunPlay has already returned on the negative ones.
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
    // Output to a pipe or file is buffered, so without the flush the header could appear long
    // after playback has begun.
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
    // A tempo of 0 or less is not news by itself. If a new title comes with it, shown takes it
    // over, and the next positive tempo is printed again.
    const bool tempoChanged = now.bpm != shown.bpm && now.bpm > 0;
    const bool titleChanged = now.title != shown.title;
    if (!tempoChanged && !titleChanged) return;
    // Goes back to the line's start and erases the position standing there; WatchPlayback draws it
    // again below the news.
    if (terminal) std::printf("\r\033[K");
    if (tempoChanged) std::printf("tempo:  %d bpm\n", now.bpm);
    if (titleChanged) std::printf("title:  %s\n", now.title.empty() ? "(none)" : PrintableText(now.title.c_str()).c_str());
    std::fflush(stdout);
    shown = now;
}

// Shows the position, and the tempo and title as they change, until the song ends or the
// user interrupts.
void WatchPlayback(uint32_t lengthMs, SongFacts shown) {
    // A terminal gets one line rewritten in place; a pipe or file gets a new line only when the
    // second changes, not ten a second.
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // No position divided by 1000 reaches this value, so the first pass prints a line even at 0.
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
        // Sets the refresh rate and also how late the song's end or an interrupt may be noticed,
        // about 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Leaves the position line, so that later output starts on a fresh one.
    if (terminal) std::printf("\n");
}

} // namespace

// Returns the exit status: 0 when the song ended or help was shown, 1 when the device, open,
// locate or start fails, 2 for refused options or the hosted device, 130 after an interrupt. Once
// SQPOPEN has succeeded, every way out must pass SQPCLOSE.
int RunPlay(int argc, char **argv) {
    PlayOptions options;
    std::vector<std::string> files;
    const ParseResult parsed = ParseCommandLine(playText, PlayOptionTable(options), argc, argv, files);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (files.size() != 1) return UsageError(playText, files.empty() ? "which file?" : "one file at a time");
    const std::string &path = files[0];
    InstallInterruptHandler();

    const std::vector<std::string> ports = MidiOutPortNames();
    Device device;
    std::string why;
    if (!options.device.given) {
        device = DefaultPlayDevice(ports);
    } else if (!ResolveDevice(options.device, ports, device, why)) {
        std::fprintf(stderr, "rered play: %s\n", why.c_str());
        return 1;
    }
    // Refused before the song is opened, so there is nothing to close here.
    if (device.id == SYNTH_HOSTED_DEVICE) {
        std::fprintf(stderr, "rered play: 'hosted' is stepped by a host that renders ('rered render'); play uses 'synth'\n");
        return 2;
    }

    uint32_t lengthMs = 0;
    const int16_t opened = SQPOPEN(path.c_str(), &lengthMs);
    // Only negative results are failures. The value is kept, as RERED_MCI_OPENED chooses the
    // wording of later errors.
    if (opened < 0) {
        std::fprintf(stderr, "rered play: %s: %s\n", path.c_str(), OpenError(opened));
        return 1;
    }
    std::printf("device: %s\n", device.description.c_str());
    PrintSongHeader(path, lengthMs, opened);
    // Taken before the locate and the tempo option, so a tempo they change differs from the
    // header's and is printed on the first pass of WatchPlayback.
    const SongFacts shown = ReadSongFacts();

    if (options.startMs != 0 && SQPLOCATE(options.startMs, 1, device.id) != 0) {
        if (opened == RERED_MCI_OPENED) {
            std::fprintf(stderr, "rered play: the media-control fallback cannot start at %u ms\n", options.startMs);
        } else {
            std::fprintf(stderr, "rered play: cannot start at %u ms on %s\n", options.startMs, device.description.c_str());
        }
        SQPCLOSE();
        return 1;
    }
    // After the locate, whose reset takes the song's own tempo again.
    if (options.tempo != 0) SQPSETTEMPO(options.tempo);
    SQPQUICKPLAY(options.quick ? 1 : 0);
    // The numbers already count from 0 here: "--mute 10" passes 9.
    for (const int16_t channel : options.muted) SQPTRACKAVCTIVE(channel, 0);

    const int16_t started = SQPPLAYSTART(device.id, options.noReset ? 0 : 1);
    if (started != 0) {
        if (opened == RERED_MCI_OPENED) {
            std::fprintf(stderr, "rered play: the media-control fallback cannot play the file\n");
        } else {
            std::fprintf(stderr, "rered play: cannot play on %s (see 'rered devices')\n", device.description.c_str());
        }
        SQPCLOSE();
        return 1;
    }
    if (device.id == SYNTH_DEVICE) {
        RunLiveDisplay(device.id, lengthMs, interrupted);
    } else {
        WatchPlayback(lengthMs, shown);
    }
    // Reached both when the song ended by itself and after an interrupt, so either way playback is
    // stopped before the song is closed.
    SQPPLAYSTOP();
    SQPCLOSE();
    if (interrupted != 0) {
        std::printf("stopped\n");
        // 128 plus 2, the number of SIGINT: the status shells report for a command ended by
        // Ctrl-C.
        return 130;
    }
    return 0;
}
