// rered render: songs through the synthesizer into audio files; one song in this process, many
// side by side in child processes.
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/text/printable_text.h"
#include "host/options/command_line.h"
#include "host/options/command_options.h"
#include "host/options/commands.h"
#include "host/render/render_batch.h"
#include "host/options/render_engine.h"
#include "host/render/song_render.h"
#include "host/options/speed_options.h"

namespace {

const CommandText renderText = {
    "render", "FILE...",
    "Renders MIDI files through the synthesizer into audio files, stepping each song 10 ms at a time, so a file "
    "is the same on any machine at any speed.",
    "Several songs need a folder (-o DIR/); each keeps its name with the extension of its type, and up to --jobs "
    "of them are rendered at once, each in a process of its own. A file type that cannot be written is refused "
    "before anything is rendered. Opus is made at 48000 Hz unless --rate names 8000, 12000, 16000 or 24000."};

// What the command line asks for, before it is split into one job per song. A null pointer means
// the option was not given, and so does 0 for maxLengthS.
struct RenderOptions {
    const char *output = nullptr;
    const char *type = nullptr;
    bool floatSamples = false;
    const char *meters = nullptr;
    const char *metersData = nullptr;
    const char *stems = nullptr;
    const char *notesData = nullptr;
    // The help text of --tail names this default too, so change both together.
    uint32_t tailMs = 1500;
    uint32_t maxLengthS = 0;
    SpeedRequest speed;
    int jobs = 0; // 0: one per processor
    bool skipExisting = false;
    bool quiet = false;
    SoundOptions sound;
};

// The rows are tied to the fields of o, which parsing fills in, so o must outlive the table.
std::vector<Option> RenderOptionTable(RenderOptions &o) {
    std::vector<Option> table = {
        TextOption('o', "output", "OUT",
                   "where the audio goes: a file whose extension names its type (.wav, .flac, .ogg, .opus, .raw); a "
                   "folder ending in '/'; or '-' for standard output (FLAC unless -T names another type)",
                   o.output),
        TextOption('T', "type", "TYPE",
                   "the file type whatever the name: wav, flac, ogg (Vorbis), opus, or raw (headerless 16-bit "
                   "little-endian stereo)",
                   o.type),
        FlagOption(0, "float", "32-bit float samples instead of 16-bit (WAV and raw)", o.floatSamples),
        TextOption(0, "meters", "PNG", "also draw the channel levels over the whole song (a folder for several songs)",
                   o.meters),
        TextOption(0, "meters-data", "FILE",
                   "also write the channel levels every 10 ms as FILE.csv or FILE.json (a folder for several songs: "
                   "CSV)",
                   o.metersData),
        TextOption(0, "stems", "DIR",
                   "also write each MIDI channel's own audio into DIR, in the audio's type, from the same pass: "
                   "NN-instrument and 10-drums without effects, 'effects' with the reverb and chorus of all; summed "
                   "they are the audio before its limiter (several songs: a folder each in DIR)",
                   o.stems),
        TextOption(0, "notes-data", "FILE",
                   "also write the notes as they sound, with the frames of the audio where each starts and ends, "
                   "the program changes and the tempos, as FILE.csv or FILE.json (a folder for several songs: CSV)",
                   o.notesData),
        JobValueOption("tail", "MS", "sound kept after the song's end (0 to 10000, default 1500)", "TailMs", o.tailMs),
        JobValueOption("max-length", "S",
                     "stop a song after S seconds of it; a song whose length cannot be counted (broken timing, such as "
                     "a division of 0) is refused without it; otherwise a song that has not ended 60 s after its length "
                     "is cut there, said on stderr with exit status 1",
                     "MaxLengthS", o.maxLengthS),
        NumberOption('j', "jobs", "N", "songs rendered at once, each in a process of its own (default: one per processor)",
                     1, 256, o.jobs),
        FlagOption(0, "skip-existing", "leave out a song whose output file is already there", o.skipExisting),
    };
    // The speed and sound rows come from shared builders and are moved out of their temporary
    // lists.
    for (Option &row : SpeedOptionRows(o.speed)) table.push_back(std::move(row));
    for (Option &row : SoundOptionRows(o.sound)) table.push_back(std::move(row));
    table.push_back(QuietOption(o.quiet));
    return table;
}

// A name ending in '/' counts as a folder even before it exists, since RunRender makes it later.
// Without the slash it must be there already. '-' is standard output, even if a folder has that
// name.
bool IsFolder(const std::string &path) {
    if (!path.empty() && path.back() == '/') return true;
    struct stat status {};
    return path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// An audio file an earlier run finished: one a render cut off, or left empty when it was
// killed, is rendered again. Raw samples have no header to read, only a length.
bool Complete(const std::string &path, int32_t type) {
    struct stat status {};
    // Only a regular file with something in it can count as done; a folder or a device of that
    // name does not.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return false;
    if (type == RERED_FORMAT_RAW) return true;
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    sf_close(file);
    // A file that opens but holds no frames was cut off after its header, so it is rendered again.
    return info.frames > 0;
}

// Ignores the case of letters, so LEVELS.PNG is accepted as .png.
bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && strcasecmp(text.c_str() + text.size() - end.size(), end.c_str()) == 0;
}

// The song's file name without its folder and extension.
std::string Stem(const std::string &path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot at the very start is part of the name, so '.mid' stays whole. Only the last extension
    // goes: 'in/song.v2.mid' gives 'song.v2'.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// The folder must not be empty, as its last character is read. 'out' and 'out/' both give
// 'out/name'.
std::string InFolder(std::string folder, const std::string &name) {
    if (folder.back() != '/') folder += '/';
    return folder + name;
}

// Makes a folder the command line names that is not there yet; false when it cannot.
bool MakeFolder(const std::string &folder) {
    // A folder that is already there is no failure. mkdir makes one level only, so the folder
    // above must exist.
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "rered render: cannot make the folder %s: %s\n", PrintableText(folder).c_str(), std::strerror(errno));
    return false;
}

} // namespace

// Works in three stages: check all that can be refused from the command line, make the folders,
// then build one job per song and run them. New checks belong before the folders are made, so that
// a refused command leaves nothing behind.
int RunRender(int argc, char **argv) {
    RenderOptions options;
    std::vector<std::string> files;
    const ParseResult parsed = ParseCommandLine(renderText, RenderOptionTable(options), argc, argv, files);
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (files.empty()) return UsageError(renderText, "which file?");
    if (options.output == nullptr) return UsageError(renderText, "where to? (-o OUT.wav, -o DIR/ or -o -)");

    const std::string output = options.output;
    const bool toFolder = IsFolder(output);
    // Several songs written to one file, or to standard output, would overwrite or run into each
    // other.
    if (files.size() > 1 && !toFolder) return UsageError(renderText, "several songs need a folder: -o DIR/");

    AudioFormat format;
    format.floatSamples = options.floatSamples;
    if (options.type != nullptr) {
        // A type given with -T wins over the extension of the output. A negative number means the
        // library does not know the name, and the library also words the message.
        format.type = rered_render_format_named(options.type);
        if (format.type < 0) return UsageError(renderText, EngineText([&](char *dest, uint32_t size) {
                                                   return rered_render_format_unknown(options.type, nullptr, dest, size);
                                               }));
    } else if (IsStandardOutput(output)) {
        // Standard output has no extension to go by.
        format.type = RERED_FORMAT_FLAC;
    } else if (!toFolder) {
        // A folder has no extension either: without -T the type stays the one a new AudioFormat
        // starts with.
        format.type = rered_render_format_of(output.c_str());
        if (format.type < 0) {
            return UsageError(renderText, EngineText([&](char *dest, uint32_t size) {
                                              return rered_render_format_unknown(nullptr, output.c_str(), dest, size);
                                          }) + "; give -T TYPE");
        }
    }
    // A rate of 0 means none was asked for. A rate the user named is left alone here, and the
    // refusal check below judges it.
    if (format.type == RERED_FORMAT_OPUS && options.sound.rate == 0) options.sound.Set("SampleRate", "48000");
    // The rate is only known for sure once the synthesizer runs; what can be refused now is.
    const int rate = options.sound.rate != 0 ? options.sound.rate : format.type == RERED_FORMAT_OPUS ? 48000 : 44100;
    // Describes the output only to ask the library about it. An empty answer means that nothing
    // speaks against this type, sample form and rate.
    const rered_render_output probe{output.c_str(), format.type, format.floatSamples ? 1 : 0, nullptr, nullptr};
    const std::string refusal = EngineText([&](char *dest, uint32_t size) {
        return rered_render_format_refusal(&probe, static_cast<uint32_t>(rate), dest, size);
    });
    if (!refusal.empty()) return UsageError(renderText, refusal);

    // The null test must come first, since IsFolder takes a string and none can be made from a
    // null pointer.
    const bool metersToFolder = options.meters != nullptr && IsFolder(options.meters);
    const bool dataToFolder = options.metersData != nullptr && IsFolder(options.metersData);
    const bool notesToFolder = options.notesData != nullptr && IsFolder(options.notesData);
    // With several songs, each of these files would be written once per song under the same name.
    if (files.size() > 1 && ((options.meters != nullptr && !metersToFolder) || (options.metersData != nullptr && !dataToFolder) ||
                             (options.notesData != nullptr && !notesToFolder))) {
        return UsageError(renderText, "several songs need folders for --meters, --meters-data and --notes-data");
    }
    // In a folder the names are made below and end in .csv, so only a single named file is
    // checked.
    if (options.notesData != nullptr && !notesToFolder && !EndsWith(options.notesData, ".csv") &&
        !EndsWith(options.notesData, ".json")) {
        return UsageError(renderText, "--notes-data writes FILE.csv or FILE.json");
    }
    // The picture is PNG alone; another name would hold PNG under a type it is not.
    if (options.meters != nullptr && !metersToFolder && !EndsWith(options.meters, ".png")) {
        return UsageError(renderText, "--meters draws a PNG picture: name it FILE.png");
    }
    // Stays CSV when the data goes to a folder or was not asked for. With a named file an unknown
    // ending returns at once, so dataType holds a value when the jobs are built below.
    std::optional<MetersDataType> dataType = MetersDataType::csv;
    if (options.metersData != nullptr && !dataToFolder) {
        dataType = MetersDataTypeOf(options.metersData);
        if (!dataType) return UsageError(renderText, "--meters-data writes FILE.csv or FILE.json");
    }
    for (const auto &[given, folder] : {std::pair{options.output, toFolder}, std::pair{options.meters, metersToFolder},
                                        std::pair{options.metersData, dataToFolder}, std::pair{options.notesData, notesToFolder}}) {
        // An option that was not given has folder false, so its null pointer never reaches
        // MakeFolder.
        if (folder && !MakeFolder(given)) return 1;
    }
    // --stems names a folder in any case, with or without the '/' at its end.
    if (options.stems != nullptr && !MakeFolder(options.stems)) return 1;

    std::vector<SongRenderJob> jobs;
    std::map<std::string, std::string> claimed; // output, by the song that writes it
    size_t skipped = 0;
    for (const std::string &input : files) {
        SongRenderJob job;
        job.input = input;
        // For 'in/a.mid' and the folder 'out' this is 'out/a' with the extension of the type. The
        // song's own folder is dropped, so songs of the same name from two folders clash; the
        // claimed map catches that.
        job.output = toFolder ? InFolder(output, Stem(input) + rered_render_format_extension(format.type)) : output;
        job.format = format;
        if (options.meters != nullptr) job.meters = metersToFolder ? InFolder(options.meters, Stem(input) + ".png") : options.meters;
        if (options.metersData != nullptr) {
            job.metersData = dataToFolder ? InFolder(options.metersData, Stem(input) + ".csv") : options.metersData;
        }
        job.metersDataType = *dataType;
        // One song puts its stems straight into DIR; several get DIR/a, DIR/b and so on, so that
        // files such as 10-drums do not overwrite each other.
        if (options.stems != nullptr) job.stems = files.size() > 1 ? InFolder(options.stems, Stem(input)) : options.stems;
        // Works only because DIR itself was made above.
        if (files.size() > 1 && !job.stems.empty() && !MakeFolder(job.stems)) return 1;
        if (options.notesData != nullptr) {
            job.notesData = notesToFolder ? InFolder(options.notesData, Stem(input) + ".csv") : options.notesData;
        }
        job.sound = options.sound;
        job.tailMs = options.tailMs;
        // Seconds become milliseconds; 0, for no limit given, stays 0.
        job.maxLengthMs = options.maxLengthS * 1000;
        job.speed = options.speed;
        job.quiet = options.quiet;
        // Progress is shown only on a terminal, so a log file does not fill with it.
        job.progress = !options.quiet && isatty(STDERR_FILENO) != 0;
        // emplace leaves an existing entry alone, so earlier then points to the first song with
        // this output. 'x/a.mid' and 'y/a.mid' into one folder end here, before anything is
        // rendered.
        const auto [earlier, fresh] = claimed.emplace(job.output, input);
        if (!fresh) return UsageError(renderText, earlier->second + " and " + input + " would both write " + job.output);
        // Comes after the claim, so a clash is found even when the file is there already, and the
        // message for a single skipped song can take the name from claimed.
        if (options.skipExisting && !IsStandardOutput(job.output) && Complete(job.output, format.type)) {
            ++skipped;
            continue;
        }
        jobs.push_back(std::move(job));
    }

    // Tests the files given, not the jobs left: when all but one of several songs are skipped, the
    // batch still runs and its summary counts the skipped ones.
    if (files.size() == 1) {
        if (jobs.empty()) {
            if (!options.quiet) std::printf("%s is already there: skipped\n", PrintableText(claimed.begin()->first).c_str());
            return 0;
        }
        // Needed only on this path, as RenderBatch installs the handler itself.
        InstallInterruptHandler();
        return RenderSongFile(jobs.front());
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; max turns that into one song at a time.
    const int parallel = options.jobs != 0 ? options.jobs : static_cast<int>(std::max(1L, processors));
    // jobs may be empty here when every song was skipped; the batch then starts nothing and prints
    // only its summary.
    return RenderBatch(jobs, parallel, {skipped, options.quiet, !options.quiet && isatty(STDERR_FILENO) != 0});
}
