/*
 * Takes one SongRenderJob through a fixed order: load the engine, apply the sound options, open
 * the song, set speed, stems and notes, then run. The level files are opened before the run and
 * filled after it from the levels the engine kept. An OutputFiles object collects the paths
 * written, and a return before its Keep has succeeded leaves the destructor to remove the regular
 * files among them. The interrupted flag stops the run through the progress callback and is read
 * again afterwards to choose what is kept and which status is returned.
 */
#include "host/render/song_render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <iterator>
#include <memory>
#include <vector>

#include <rered/rered.h>
#include <rered/rered_render.h>
#include "host/text/clock_text.h"
#include "host/options/command_line.h"
#include "host/render/meter_picture.h"
#include "host/text/printable_text.h"
#include "host/options/render_engine.h"
#include "render/song_speed.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// Redraws one line in place: the carriage return goes back to its start and no newline follows, so
// the caller has to end the line. With 15000 of 60000 ms done, 15000 * 40 / 60000 gives 10 marks
// and 30 blanks.
void ShowProgress(uint64_t doneMs, uint32_t lengthMs) {
    constexpr int width = 40;
    // At least 1, so a length of 0 does not divide by zero. Capping doneMs at this total keeps the
    // bar at 40 marks should the render run past the length.
    const uint64_t total = std::max<uint64_t>(lengthMs, 1);
    const int filled = static_cast<int>(std::min<uint64_t>(doneMs, total) * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %s / %s", filled, "########################################", width - filled, "",
                 ClockText(doneMs).c_str(), ClockText(lengthMs).c_str());
}

// What fails names files, whose names may hold anything.
void Fail(const std::string &what) { std::fprintf(stderr, "rered render: %s\n", PrintableText(what).c_str()); }

// The files a render writes besides its audio; those it made regular files of are removed again
// unless it succeeds. Under a temporary name each gets its own name only then, so no one ever
// finds half a file under the name.
class OutputFiles {
public:
    explicit OutputFiles(bool temporary) : temporary_(temporary) {}
    // Runs on whichever return path leaves the scope, so returning before Keep has succeeded is
    // enough to discard the output. Removal goes by the written name, which is the temporary one
    // until the rename.
    ~OutputFiles() {
        if (kept_) return;
        for (const Output &output : outputs_) {
            if (output.removable) std::remove(output.written.c_str());
        }
    }
    OutputFiles(const OutputFiles &) = delete;
    OutputFiles &operator=(const OutputFiles &) = delete;

    // The name to write path under.
    std::string NameFor(const std::string &path) const {
        if (!temporary_ || IsStandardOutput(path)) return path;
        const size_t slash = path.rfind('/');
        const size_t name = slash == std::string::npos ? 0 : slash + 1;
        // The temporary name stays in the same folder, since rename cannot move a file across file
        // systems. For process 123, out/song.wav becomes out/.song.wav.123.part, and a bare
        // song.wav becomes .song.wav.123.part.
        return path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(::getpid()) + ".part";
    }
    void Add(const std::string &path, const std::string &written) {
        struct stat status {};
        // Looks at the disk at the moment of the call, so a file has to exist before it is added.
        // A device, a pipe or a missing name gives false and is left alone by the destructor.
        const bool regular = ::stat(written.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        outputs_.push_back({path, written, regular});
    }
    // Gives each file its own name; false, with why, when one cannot have it.
    bool Keep(std::string &why) {
        // Stops at the first rename that fails, with kept_ still false. Files renamed before it
        // stay under their own names, because the destructor looks for their temporary ones.
        for (const Output &output : outputs_) {
            if (output.written != output.path && std::rename(output.written.c_str(), output.path.c_str()) != 0) {
                why = "cannot name " + PrintableText(output.path) + ": " + std::strerror(errno);
                return false;
            }
        }
        kept_ = true;
        return true;
    }

private:
    struct Output {
        std::string path;
        std::string written;
        bool removable;
    };
    const bool temporary_;
    std::vector<Output> outputs_;
    bool kept_ = false;
};

// Opens a file the render writes at its end; found failing before the render starts.
File OpenForLater(const std::string &path, OutputFiles &outputs) {
    // An empty path means the file was not asked for and gives a null File, just as a failure
    // does; the caller tells the two apart by looking at the path again.
    if (path.empty()) return File(nullptr, std::fclose);
    const std::string written = outputs.NameFor(path);
    File file(std::fopen(written.c_str(), "wb"), std::fclose);
    if (!file) {
        Fail("cannot write " + path + ": " + std::strerror(errno));
        return file;
    }
    outputs.Add(path, written);
    return file;
}

// Closes a level file; false, with the system's reason, when its last bytes cannot be written.
bool Finish(File &file, std::string &why) {
    // release() keeps the File from closing the stream a second time in its destructor. fclose
    // also flushes the buffer, so a full disk may show up only here.
    if (std::fclose(file.release()) == 0) return true;
    why = std::strerror(errno);
    return false;
}

// The progress bar and Ctrl-C, told after every step.
int32_t OnProgress(void *user, uint64_t renderedMs, uint32_t lengthMs) {
    if (interrupted != 0) return 1;
    // user points at the progress flag in RenderSongFile. With 10 ms steps, multiples of 500
    // redraw the bar once in 50 steps, which is twice per second of song.
    if (*static_cast<const bool *>(user) && renderedMs % 500 == 0) ShowProgress(renderedMs, lengthMs);
    return 0;
}

std::string RendererError(const rered_renderer *renderer) { return rered_render_error(renderer); }

// The stem files the last render wrote.
std::vector<std::string> StemFiles(rered_renderer *engine, const SongRenderJob &job) {
    std::vector<std::string> files;
    const uint32_t sounded = job.stems.empty() ? 0 : rered_render_stems_sounded(engine);
    for (uint32_t stem = 0; stem < RERED_RENDER_STEMS; ++stem) {
        // One bit per stem, lowest first: a mask of 5 lists stems 0 and 2 and skips the others.
        if ((sounded >> stem & 1u) == 0) continue;
        const std::string name = EngineText([&](char *dest, uint32_t size) { return rered_render_stem_name(engine, stem, dest, size); });
        files.push_back(job.stems + "/" + name + rered_render_format_extension(job.format.type));
    }
    return files;
}

} // namespace

int RenderSongFile(const SongRenderJob &job) {
    std::string why;
    const Renderer renderer = LoadRenderer(why);
    if (!renderer) {
        Fail("the synthesizer driver: " + why);
        return 1;
    }
    rered_renderer *engine = renderer.get();
    if (!ApplySoundOptions(job.sound, engine, "render", why)) {
        Fail(why);
        return 1;
    }
    if (rered_render_open(engine, job.input.c_str()) != RERED_RENDER_OK) {
        Fail(job.input + ": " + RendererError(engine));
        return 1;
    }
    // A value at or above RERED_LENGTH_UNKNOWN is no length. The render then goes on only with a
    // --max-length to end it; without one it is refused before any output is opened.
    if (rered_render_length_ms(engine) >= RERED_LENGTH_UNKNOWN && job.maxLengthMs == 0) {
        const std::string problem = EngineText([&](char *dest, uint32_t size) { return rered_render_song_problem(engine, dest, size); });
        const std::string because = problem.empty() ? "" : " (" + problem + ")";
        Fail(job.input + ": the song's length cannot be counted" + because + "; give --max-length SECONDS to render it anyway");
        return 1;
    }
    // Has to follow the open, because the request is resolved against the song's own opening
    // tempo. The result is a fraction, times over per.
    const SongSpeed speed = job.speed.For(rered_render_opening_tempo(engine));
    if (rered_render_set_speed(engine, static_cast<uint32_t>(speed.times), static_cast<uint32_t>(speed.per)) != RERED_RENDER_OK) {
        Fail(job.input + ": " + RendererError(engine));
        return 1;
    }

    const int32_t stemsAsked = job.stems.empty() ? RERED_RENDER_OK
                                                 : rered_render_stems_to_folder(engine, job.stems.c_str(), job.format.type,
                                                                                job.format.floatSamples ? 1 : 0);
    if (stemsAsked != RERED_RENDER_OK) {
        Fail(job.stems + ": " + RendererError(engine));
        return 1;
    }

    // Declared before the two level files, so that on return they are closed first and their names
    // removed after.
    OutputFiles outputs(job.temporaryNames);
    File picture = OpenForLater(job.meters, outputs);
    File data = OpenForLater(job.metersData, outputs);
    // A null file is an error only when a path was given; OpenForLater has already said why.
    if ((!job.meters.empty() && !picture) || (!job.metersData.empty() && !data)) return 1;

    // The engine writes the notes under a name of its own and names the file when it is whole.
    if (!job.notesData.empty() && rered_render_notes_file(engine, job.notesData.c_str()) != RERED_RENDER_OK) {
        Fail(RendererError(engine));
        return 1;
    }

    const std::string audioName = outputs.NameFor(job.output);
    const rered_render_output output{audioName.c_str(), job.format.type, job.format.floatSamples ? 1 : 0, nullptr, nullptr};
    bool progress = job.progress;
    const rered_render_job steps{job.tailMs, job.maxLengthMs, 0, picture || data ? 1 : 0, OnProgress, &progress};
    rered_render_result result{};
    const auto started = std::chrono::steady_clock::now();
    const int32_t rendered = rered_render_run(engine, &output, &steps, &result);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (job.progress) std::fputc('\n', stderr);
    const std::string written = IsStandardOutput(job.output) ? "standard output" : PrintableText(job.output);
    switch (rendered) {
    case RERED_RENDER_OK:
    // A stopped run goes on like a finished one; interrupted decides further down whether its
    // files are kept.
    case RERED_RENDER_STOPPED: break;
    // With SIGPIPE as 13 this is 141, the status a shell reports for a process which that signal
    // ended.
    case RERED_RENDER_PIPE_CLOSED: return 128 + SIGPIPE; // the reader went away: as any writer of a pipe ends
    case RERED_RENDER_WRITE_FAILED: Fail("cannot write " + written + ": " + RendererError(engine)); return 1;
    default: {
        // A synthesizer that did not start is said with how to name a SoundFont here.
        const bool synthStarted = EngineText([&](char *dest, uint32_t size) { return rered_render_start_trouble(engine, dest, size); }).empty();
        Fail(synthStarted ? RendererError(engine) : SynthesizerTrouble(engine));
        return 1;
    }
    }
    // The audio and the stems are added only after the run because Add looks for them on disk.
    // From here on an early return removes them as well.
    outputs.Add(job.output, audioName);
    const std::vector<std::string> stems = StemFiles(engine, job);
    for (const std::string &stem : stems) outputs.Add(stem, stem);
    if (!job.notesData.empty()) outputs.Add(job.notesData, job.notesData);
    // Returning without Keep lets the destructor remove what the interrupted render wrote.
    if (interrupted != 0 && !job.keepInterrupted) return InterruptedStatus();

    // The level files are whole before anything is reported written.
    if (picture || data) {
        const std::string title = EngineText([&](char *dest, uint32_t size) { return rered_render_title(engine, dest, size); });
        // A song without a title of its own goes by its file's name.
        const std::string name = !title.empty() ? title : job.input.substr(job.input.rfind('/') + 1);
        // Two calls: the first, with no buffer, gives the number of frames to allocate, and the
        // second fills them.
        SongLevels levels{PrintableText(name), {}, std::vector<LevelFrame>(rered_render_levels(engine, nullptr, 0))};
        rered_render_levels(engine, levels.frames.data(), static_cast<uint32_t>(levels.frames.size()));
        int16_t programs[16];
        rered_render_programs(engine, programs);
        std::copy(std::begin(programs), std::end(programs), levels.programs.begin());
        if (picture && (!WriteMeterPicture(picture.get(), levels, why) || !Finish(picture, why))) {
            Fail(job.meters + ": " + why);
            return 1;
        }
        if (data) {
            const bool dataWritten = WriteMetersData(data.get(), job.metersDataType, levels);
            // Read at once, before another library call can change errno. Finish sets why itself
            // and is skipped when the writing failed.
            if (!dataWritten) why = std::strerror(errno);
            if (!dataWritten || !Finish(data, why)) {
                Fail("cannot write " + job.metersData + ": " + why);
                return 1;
            }
        }
    }

    std::FILE *report = IsStandardOutput(job.output) ? stderr : stdout;
    const double audioSeconds = static_cast<double>(result.frames) / result.rate;
    // A peak of 0.5 gives -6.0 dBFS and 1.0 gives 0.0; silence is set to minus infinity without
    // taking the logarithm of 0.
    const double peakDb = result.peak > 0.0f ? 20.0 * std::log10(result.peak) : -INFINITY;
    if (!job.quiet) {
        const std::string font = EngineText([&](char *dest, uint32_t size) { return rered_render_sound_font(engine, dest, size); });
        std::fprintf(report, "wrote %s: %s of stereo at %u Hz (%llu frames) with %s, peak %.1f dBFS%s\n", written.c_str(),
                     ClockText(static_cast<uint64_t>(audioSeconds * 1000)).c_str(), result.rate,
                     static_cast<unsigned long long>(result.frames), PrintableText(font).c_str(), peakDb,
                     result.peak > 1.0f ? " (clipped)" : "");
        std::fprintf(report, "rendered %.1f x real time (%.2f s for %.2f s of audio)\n",
                     wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0, wallSeconds, audioSeconds);
        if (!job.meters.empty()) std::fprintf(report, "wrote %s: the channel levels as a picture\n", PrintableText(job.meters).c_str());
        if (!job.metersData.empty()) {
            std::fprintf(report, "wrote %s: the channel levels every 10 ms\n", PrintableText(job.metersData).c_str());
        }
        if (!job.stems.empty()) {
            std::fprintf(report, "wrote %s: %zu stems, each channel's own audio before the limiter\n",
                         PrintableText(job.stems).c_str(), stems.size());
        }
        if (!job.notesData.empty()) {
            std::fprintf(report, "wrote %s: the notes as they sound, at the audio's frames\n", PrintableText(job.notesData).c_str());
        }
    }
    const int32_t cut = rered_render_cut(engine);
    const std::string length = ClockText(rered_render_length_ms(engine));
    // Ends with 1 whether or not the files are kept. Without keepInterrupted, Keep is not called
    // and the destructor removes them.
    if (cut == RERED_RENDER_CUT_OVERRUN) {
        // The song's end never came where its length put it: a cut-off file is no finished one.
        if (job.keepInterrupted && !outputs.Keep(why)) Fail(why);
        Fail(job.input + ": cut off 60 s past its length of " + length + " before the song ended" +
             (job.keepInterrupted ? "; the file holds what was rendered" : ""));
        return 1;
    }
    if (cut == RERED_RENDER_CUT_MAX_LENGTH && !job.quiet) {
        std::fprintf(stderr, "rered render: %s: cut at --max-length %s, before the song's end\n", PrintableText(job.input).c_str(),
                     ClockText(job.maxLengthMs).c_str());
    }
    if (!outputs.Keep(why)) {
        Fail(why);
        return 1;
    }
    // Covers an interrupt the earlier check let through as well as one that came after it; the
    // files already have their own names by now.
    if (interrupted != 0) {
        std::fprintf(report, "interrupted: the file holds what was rendered so far\n");
        return InterruptedStatus();
    }
    return 0;
}
