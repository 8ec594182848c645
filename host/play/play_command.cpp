// rered play: plays songs in turn on a MIDI port or the synthesizer, showing each one's
// title, position, length, meters and words until it ends or the user moves on. Only the
// public header is used for the songs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "host/text/clock_text.h"
#include "host/options/command_line.h"
#include "host/options/command_options.h"
#include "host/options/commands.h"
#include "host/options/device_choice.h"
#include "host/options/render_engine.h"
#include "host/options/speed_options.h"
#include "host/play/live_display.h"
#include "host/text/lyrics.h"
#include "host/text/printable_text.h"
#include "render/song_file.h"
#include "render/song_refusal.h"
#include "render/song_speed.h"
#include "render/song_text.h"
#include "host/play/silence_notice.h"
#include "host/play/speed_transport.h"
#include "host/play/terminal_frame.h"
#include "host/options/sound_options.h"
#include "platform/midi/midi_out.h"
#include "platform/sound_system/sound_system.h"
#include "song/bytes/byte_order.h"

namespace {

const CommandText playText = {
    "play", "FILE...",
    "Plays music files in turn to a MIDI port or the synthesizer, showing each one's title, position, "
    "length, channel meters and words (lyric and text events of karaoke files). On a terminal: space "
    "pauses, the left and right arrow keys move 5 s back or on, up and down (or + and -) change the speed "
    "by 10%, n and p go to the next or previous file, q quits. "
    "Without --device the first MIDI port that is not a Through port plays, else the synthesizer.",
    deviceSyntaxHelp};

// What the command line asked for. The option rows write straight into these fields by reference,
// so the object has to outlive the table made by PlayOptionTable.
struct PlayOptions {
    DeviceChoice device;
    uint32_t startMs = 0;
    bool quick = false;
    SpeedRequest speed;
    std::vector<int16_t> muted;
    bool noReset = false;
    bool quiet = false;
    bool shuffle = false;
    bool loop = false;
    bool silent = false;
    SoundOptions sound; // the synthesizer's only
};

// Reads a comma-separated list of channels counted from 1 and adds them counted from 0: '1,10'
// adds 0 and 9. It adds to what is there, so a second --mute extends the first. Items are added as
// they are read, so after false the list may hold those before the bad one.
bool ParseChannels(const char *text, std::vector<int16_t> &channels) {
    std::string list = text != nullptr ? text : "";
    size_t from = 0;
    // The condition allows from to equal the size, so that the empty item after a trailing comma
    // is still handed to ParseNumber and not passed over in silence.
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

// Both device rows fill the same choice, so whichever is given later counts. The speed and sound
// rows come from their own files and write into the parts of o they are given.
std::vector<Option> PlayOptionTable(PlayOptions &o) {
    std::vector<Option> table = {
        DeviceOption('d', "device", o.device),
        DeviceOption('p', "port", o.device, "the same as --device"),
        NumberOption(0, "start", "MS", "begin each file at MS milliseconds, with the song's settings up to there", 0,
                     0xFFFFFFFFL, o.startMs),
        FlagOption(0, "quick", "play eight times faster", o.quick),
        {0, "mute", "CH[,CH...]", "silence the notes of these channels (1 to 16)",
         [&o](const char *value, std::string &why) {
             if (ParseChannels(value, o.muted)) return true;
             why = "needs channels 1 to 16, separated by commas";
             return false;
         }},
        FlagOption(0, "no-reset", "do not send GM System On and GS Reset before playing", o.noReset),
        FlagOption('s', "shuffle", "play the files in a random order", o.shuffle),
        FlagOption('l', "loop", "start again after the last file (or the only one)", o.loop),
        FlagOption(0, "silent", "play on the synthesizer into a silent output, heard by nobody (for scripts and tests)",
                   o.silent),
    };
    for (Option &row : SpeedOptionRows(o.speed)) table.push_back(std::move(row));
    for (Option &row : SoundOptionRows(o.sound)) table.push_back(std::move(row));
    table.push_back(QuietOption(o.quiet));
    return table;
}

// skipped concerns one file and lets the playlist go on; deviceFailed ends the command, as the
// files still to come would go to the same output.
enum class Outcome { played, skipped, deviceFailed };

// What PlayFile needs for each song. options is a reference, so changes RunPlay makes after
// building the list are seen here too; files is a copy that may be shuffled; synth and silence are
// borrowed from RunPlay and stay null until it sets them.
struct Playlist {
    const PlayOptions &options;
    Device device;
    std::vector<std::string> files;
    bool terminal = false;
    rered_renderer *synth = nullptr; // the driver the library plays through, for its reasons
    SilenceNotice *silence = nullptr;
};

// Why the device did not open (the synthesizer says so itself); what names the attempt.
void SayDeviceFailed(const Playlist &list, const std::string &what) {
    // synth is also null when the driver could not be loaded, and then the general message is
    // used. what starts with a space of its own, as in ' to start at 5000 ms', because it is
    // joined directly to 'opened'.
    if (list.synth != nullptr) {
        std::fprintf(stderr, "rered play: the synthesizer cannot be opened%s: %s\n", what.c_str(), SynthesizerTrouble(list.synth).c_str());
    } else {
        std::fprintf(stderr, "rered play: %s cannot be opened%s (see 'rered devices')\n", list.device.description.c_str(), what.c_str());
    }
}

// A line that wraps would push the live display's first rows off a short terminal.
std::string FitLine(const std::string &line, bool terminal) {
    // One column less than the terminal has, 79 of 80, and at least 1 so that the cast to size_t
    // does not start from a zero or negative width.
    return terminal ? MiddleColumns(line, static_cast<size_t>(std::max(TerminalWidth() - 1, 1))) : line;
}

void PrintSongFacts(const std::string &place, const std::string &path, uint32_t lengthMs, int16_t opened, bool terminal,
                    const std::string &karaokeTitle, SongSpeed speed) {
    std::printf("%s\n", FitLine(place + "file:   " + PrintableText(path), terminal).c_str());
    if (opened == RERED_MCI_OPENED) std::printf("player: not MIDI for the native reader; the media-control fallback plays it\n");
    if (!terminal) { // on a terminal the live display shows the rest
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        const std::string shown = !karaokeTitle.empty() ? karaokeTitle : title[0] != '\0' ? PrintableText(title) : "(none)";
        std::printf("title:  %s\n", shown.c_str());
        const int16_t bpm = SQPGETTEMPO();
        if (bpm > 0) std::printf("tempo:  %d bpm\n", bpm);
        std::printf("length: %s\n", lengthMs == RERED_LENGTH_UNKNOWN ? "too long to count" : ClockText(lengthMs).c_str());
        if (!speed.AsWritten()) std::printf("speed:  %u%%\n", speed.RoundedPercent());
    }
    std::fflush(stdout);
}

// The speed the options ask of the song just opened: --tempo's against the tempo it starts at.
SongSpeed SpeedOf(const PlayOptions &options) {
    // Valid only after SQPOPEN, since the record belongs to the song now open. The tempo is in
    // microseconds per quarter note, so 500000 means 120 beats per minute; without a record 0 is
    // passed, which For takes as not known.
    const auto *record = static_cast<const uint8_t *>(GETSONGWORK());
    return options.speed.For(record != nullptr ? GetLittle32(record + RERED_SONG_WORK_TEMPO) : 0);
}

// Plays one file to its end or the user's word; end says which.
Outcome PlayFile(const Playlist &list, size_t index, SongEnd &end) {
    const PlayOptions &options = list.options;
    const std::string &path = list.files[index];
    const std::string shown = PrintableText(path); // the name as messages give it
    std::string place;
    if (list.files.size() > 1) place.append("[").append(std::to_string(index + 1)).append("/").append(std::to_string(list.files.size())).append("] ");
    std::string why;
    if (!CheckSongFile(path, why)) {
        std::fprintf(stderr, "rered play: %s: %s\n", shown.c_str(), why.c_str());
        return Outcome::skipped;
    }
    // The bytes are read beside the library's own opening of the file, for the reason of a
    // refusal, the playing length and the words.
    const std::vector<uint8_t> bytes = ReadSongBytes(path);
    uint32_t lengthMs = 0;
    const int16_t opened = SQPOPEN(path.c_str(), &lengthMs);
    if (opened < 0) {
        std::fprintf(stderr, "rered play: %s: %s\n", shown.c_str(), SongRefusal(opened, bytes).c_str());
        return Outcome::skipped;
    }
    // The song plays for its playing length, every track's tempo changes counted; the length the
    // library reports follows the first track's alone.
    if (opened != RERED_MCI_OPENED) lengthMs = std::min(SongPlayingLength(bytes.data(), bytes.size()), RERED_LENGTH_UNKNOWN);
    // Made after the song is open, because SpeedOf reads the tempo from the open song.
    SpeedTransport transport(list.device.id, SpeedOf(options));
    transport.Reset(0);
    // A start equal to the length is refused as well: 200000 in a song of 200000 ms leaves nothing
    // to play. When the length is unknown there is nothing to compare with and the locate decides.
    if (options.startMs != 0 && lengthMs != RERED_LENGTH_UNKNOWN && options.startMs >= lengthMs) {
        std::fprintf(stderr, "rered play: %s: --start %u is past the end of the song (%s)\n", shown.c_str(), options.startMs,
                     ClockText(lengthMs).c_str());
        SQPCLOSE();
        return Outcome::skipped;
    }
    const std::vector<TextEvent> events =
        opened == RERED_MCI_OPENED ? std::vector<TextEvent>{} : ReadSongText(bytes.data(), bytes.size()).events;
    const std::vector<LyricLine> lyrics = LyricLines(events);
    const std::string karaokeTitle = KaraokeTitle(events);
    if (!options.quiet) PrintSongFacts(place, path, lengthMs, opened, list.terminal, karaokeTitle, transport.Speed());

    // Before Start, so that playback begins at the place asked for with the settings up to there
    // in force.
    if (options.startMs != 0 && transport.Locate(options.startMs, 1) != 0) {
        if (opened == RERED_MCI_OPENED) {
            std::fprintf(stderr, "rered play: %s: the media-control fallback cannot start at %u ms\n", shown.c_str(), options.startMs);
            SQPCLOSE();
            return Outcome::skipped;
        }
        // The locate sends the settings up to there, so it is the output that failed.
        SayDeviceFailed(list, " to start at " + std::to_string(options.startMs) + " ms");
        SQPCLOSE();
        return Outcome::deviceFailed;
    }
    SQPQUICKPLAY(options.quick ? 1 : 0);
    // The channels are counted from 0 here, as ParseChannels stored them: '--mute 10' arrives as
    // 9.
    for (const int16_t channel : options.muted) SQPTRACKAVCTIVE(channel, 0);

    // 1 asks for the resets ahead of the song unless --no-reset was given. The live display
    // resumes with 0, so going on after a pause or a jump does not reset the instruments in the
    // middle of a song.
    if (transport.Start(options.noReset ? 0 : 1) != 0) {
        SQPCLOSE();
        if (opened == RERED_MCI_OPENED) {
            std::fprintf(stderr, "rered play: %s: the media-control fallback cannot play the file\n", shown.c_str());
            return Outcome::skipped;
        }
        SayDeviceFailed(list, "");
        return Outcome::deviceFailed;
    }
    NowPlaying song;
    // song holds pointers to the transport and the lyrics, which are locals of this call; they
    // stay valid because RunLiveDisplay returns before they go.
    song.transport = &transport;
    song.lengthMs = lengthMs;
    song.place = place;
    song.lyrics = &lyrics;
    song.title = karaokeTitle;
    song.quiet = options.quiet;
    song.silence = list.silence;
    end = RunLiveDisplay(song, interrupted);
    // The display returns with the song possibly still playing, after 'next' or 'quit' for
    // example, so it is stopped here before it is closed.
    SQPPLAYSTOP();
    SQPCLOSE();
    return Outcome::played;
}

} // namespace

// Settles the device and the sound first, then plays the files in a loop. Returns 0 when all went
// well, 1 when a file was skipped or the device or a setting failed, and the interrupt's own
// status after a signal; a command line that cannot be parsed gives 2.
int RunPlay(int argc, char **argv) {
    PlayOptions options;
    std::vector<std::string> files;
    const ParseResult parsed = ParseCommandLine(playText, PlayOptionTable(options), argc, argv, files);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (files.empty()) return UsageError(playText, "which file?");
    InstallInterruptHandler();

    Playlist list{options, Device{}, files, isatty(STDOUT_FILENO) != 0};
    const std::vector<std::string> ports = MidiOutPortNames();
    std::string why;
    // Checked on the choice before it is resolved: any name is refused, and so is any id but the
    // synthesizer's. Without a device there is no conflict.
    if (options.silent && options.device.given && (options.device.byName || options.device.id != SYNTH_DEVICE)) {
        return UsageError(playText, "--silent is the synthesizer's: play with -d synth");
    }
    // Marked as given, so that the default below does not pick a MIDI port for a run that is meant
    // to be silent.
    if (options.silent) options.device = DeviceChoice{true, false, SYNTH_DEVICE, {}};
    if (!options.device.given) {
        list.device = DefaultPlayDevice(ports);
    } else if (!ResolveDevice(options.device, ports, list.device, why)) {
        std::fprintf(stderr, "rered play: %s\n", why.c_str());
        return 1;
    }
    // Tested on the resolved id, so 'hosted' and 32766 are refused alike.
    if (list.device.id == SYNTH_HOSTED_DEVICE) {
        return UsageError(playText, "'hosted' is stepped by a program that renders ('rered render'); play uses 'synth'");
    }
    // Also applies to the default device: '--gain 2' alone is refused when a usable MIDI port was
    // found, and accepted when play falls back to the synthesizer.
    if (options.sound.Given() && list.device.id != SYNTH_DEVICE) {
        return UsageError(playText, "the sound settings (--soundfont, --gain, --reverb, --chorus, --polyphony, --rate) "
                                    "are the synthesizer's: play with -d synth");
    }
    // Set here directly because it has no option row of its own; it reaches the driver with the
    // other settings in ApplySoundOptions.
    if (options.silent) options.sound.Set("SilentOutput", "1");
    Renderer synth;
    std::string synthMissing; // why the driver cannot be loaded
    if (list.device.id == SYNTH_DEVICE) {
        // Comes before the first song is started, as the settings count for the driver's next
        // open. A driver that cannot be loaded does not end the command here: the SoundFont line
        // gives the reason, and a failed start is reported by SayDeviceFailed.
        synth = LoadRenderer(synthMissing);
        list.synth = synth.get();
        if (synth && !ApplySoundOptions(options.sound, synth.get(), "play", why)) {
            std::fprintf(stderr, "rered play: %s\n", why.c_str());
            return 1;
        }
    }
    if (!options.quiet) {
        std::printf("%s\n", FitLine("device: " + PrintableText(list.device.description), list.terminal).c_str());
        if (list.device.id == SYNTH_DEVICE) {
            std::printf("%s\n", FitLine("SoundFont: " + PrintableText(SoundFontText(synth.get(), synthMissing)), list.terminal).c_str());
        }
    }
    std::mt19937 random(std::random_device{}());
    if (options.shuffle) std::shuffle(list.files.begin(), list.files.end(), random);

    // A JACK port's server can go away while the song plays; an ALSA port's sequencer does not.
    const bool onPort = list.device.id >= 0 && static_cast<size_t>(list.device.id) < ports.size();
    const std::string jackPort = onPort && JackPortPresent(ports[list.device.id]) ? ports[list.device.id] : "";
    // One notice object serves the whole playlist. For a port that is not JACK's the name passed
    // is empty.
    SilenceNotice silence(list.synth, jackPort);
    list.silence = &silence;
    // Held across the songs, so the terminal does not switch modes between files. Its destructor
    // puts the terminal back on each return below, also when the device fails.
    const KeyboardSession keyboard;
    bool anySkipped = false;
    bool anyPlayedThisRound = false;
    size_t index = 0;
    while (interrupted == 0) {
        // Set afresh for each file: a skipped file leaves it at ended, which moves the list on
        // just as a finished song does.
        SongEnd end = SongEnd::ended;
        const Outcome outcome = PlayFile(list, index, end);
        if (outcome == Outcome::deviceFailed) return 1;
        anySkipped = anySkipped || outcome == Outcome::skipped;
        anyPlayedThisRound = anyPlayedThisRound || outcome == Outcome::played;
        // stopped comes with an interrupt, which is answered after the loop; quit goes on to the
        // ordinary exit status.
        if (end == SongEnd::quit || end == SongEnd::stopped) break;
        if (end == SongEnd::previous) {
            // From the first file it starts that file again, or with --loop goes round to the
            // last: with three files, index 0 becomes 2.
            index = index > 0 ? index - 1 : (options.loop ? list.files.size() - 1 : 0);
            continue;
        }
        if (++index < list.files.size()) continue;
        // A round where nothing could be played would only come round again.
        if (!options.loop || !anyPlayedThisRound) break;
        // Each round has to play at least one file of its own, so a loop ends once none of its
        // files can be opened any more.
        anyPlayedThisRound = false;
        index = 0;
        // Shuffled again for each round, from the same generator, so the order can differ from the
        // last one.
        if (options.shuffle) std::shuffle(list.files.begin(), list.files.end(), random);
    }
    if (interrupted != 0) {
        if (!options.quiet) std::printf("stopped\n");
        return InterruptedStatus();
    }
    return anySkipped ? 1 : 0;
}
