#include "host/song_render.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <rered/rered.h>
#include "host/clock_text.h"
#include "host/command_line.h"
#include "host/hosted_driver.h"
#include "host/meter_picture.h"
#include "host/printable_text.h"
#include "host/song_file.h"
#include "host/song_refusal.h"
#include "host/song_text.h"

namespace {

constexpr uint32_t stepMs = levelFrameMs;
// A song whose end never comes is cut off this far past its reported length.
constexpr uint32_t overrunMs = 60000;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

void ShowProgress(uint64_t doneMs, uint32_t lengthMs) {
    constexpr int width = 40;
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
        return path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(::getpid()) + ".part";
    }
    void Add(const std::string &path, const std::string &written) {
        struct stat status {};
        const bool regular = ::stat(written.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        outputs_.push_back({path, written, regular});
    }
    // Gives each file its own name; false, with why, when one cannot have it.
    bool Keep(std::string &why) {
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

class Renderer {
public:
    // delay: the frames the driver's audio lags the MIDI; they are dropped at the start and
    // pulled at the end, so frame n of the file holds what was sent for frame n.
    Renderer(const HostedDriver &driver, AudioFileWriter &file, uint32_t rate, uint32_t delay, bool keepLevels)
        : driver_(driver), file_(file), rate_(rate), delay_(delay), toDrop_(delay), keepLevels_(keepLevels) {}

    // Pulls the audio of the next 10 ms step; false when the driver or the file fails.
    bool PullStep() {
        // Steps at rates that are not a multiple of 100 Hz alternate in length; none drifts.
        const uint64_t frames = (steps_ + 1) * rate_ / 100 - steps_ * rate_ / 100;
        float sidePeak[2] = {0.0f, 0.0f};
        if (!Pull(frames, sidePeak)) return false;
        if (keepLevels_) {
            LevelFrame frame;
            uint8_t leftRight[32];
            driver_.getTrackLevel(frame.channels.data(), leftRight);
            frame.left = LevelOfPeak(sidePeak[0]);
            frame.right = LevelOfPeak(sidePeak[1]);
            levels_.push_back(frame);
        }
        ++steps_;
        return true;
    }

    // Pulls what the delay still holds back, once the last step is in.
    bool PullDelayed() {
        float sidePeak[2] = {0.0f, 0.0f};
        return Pull(delay_, sidePeak);
    }

    uint64_t Steps() const { return steps_; }
    uint64_t Frames() const { return frames_; }
    float Peak() const { return peak_; }
    std::vector<LevelFrame> TakeLevels() { return std::move(levels_); }

private:
    // Pulls frames and writes those past the delay; sidePeak takes the left and right peaks.
    bool Pull(uint64_t frames, float (&sidePeak)[2]) {
        buffer_.resize(2 * frames);
        if (driver_.pull(buffer_.data(), static_cast<uint32_t>(frames)) != static_cast<int32_t>(frames)) return false;
        const uint64_t dropped = std::min(frames, toDrop_);
        toDrop_ -= dropped;
        const uint64_t kept = frames - dropped;
        const float *audio = buffer_.data() + 2 * dropped;
        for (uint64_t i = 0; i < 2 * kept; ++i) sidePeak[i % 2] = std::max(sidePeak[i % 2], std::fabs(audio[i]));
        peak_ = std::max({peak_, sidePeak[0], sidePeak[1]});
        if (!file_.Write(audio, kept)) return false;
        frames_ += kept;
        return true;
    }

    const HostedDriver &driver_;
    AudioFileWriter &file_;
    const uint64_t rate_;
    const uint64_t delay_;
    uint64_t toDrop_;
    const bool keepLevels_;
    uint64_t steps_ = 0;
    uint64_t frames_ = 0;
    float peak_ = 0.0f;
    std::vector<float> buffer_;
    std::vector<LevelFrame> levels_;
};

// Runs the song to its end (or the limit) and the tail; false when rendering broke.
bool RenderSong(Renderer &renderer, uint32_t lengthMs, uint64_t limitMs, uint32_t tailMs, bool progress) {
    bool ended = false;
    while (!ended && interrupted == 0 && renderer.Steps() * stepMs < limitMs) {
        ended = SQPSEQDRIVE(stepMs) != 0;
        if (!renderer.PullStep()) return false;
        if (progress && renderer.Steps() % 50 == 0) ShowProgress(renderer.Steps() * stepMs, lengthMs);
    }
    for (uint32_t ms = 0; ms < tailMs && interrupted == 0; ms += stepMs) {
        if (!renderer.PullStep()) return false;
    }
    if (interrupted == 0 && !renderer.PullDelayed()) return false;
    if (progress) std::fputc('\n', stderr);
    return true;
}

// The song open on the synthesizer, closed again however the render ends.
class OpenSong {
public:
    ~OpenSong() {
        if (playing_) SQPPLAYSTOP();
        if (open_) SQPCLOSE();
    }
    int16_t Open(const std::string &path, uint32_t &lengthMs) {
        const int16_t result = SQPOPEN(path.c_str(), &lengthMs);
        open_ = result >= 0;
        return result;
    }
    bool Start() {
        playing_ = SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 1) == 0;
        return playing_;
    }

private:
    bool open_ = false;
    bool playing_ = false;
};

} // namespace

int RenderSongFile(const SongRenderJob &job) {
    const HostedDriver driver;
    if (!driver.Loaded()) {
        Fail("the synthesizer driver: " + driver.Error());
        return 1;
    }
    std::string why;
    if (!ApplySoundOptions(job.sound, driver, "render", why)) {
        Fail(why);
        return 1;
    }
    if (!CheckSongFile(job.input, why)) {
        Fail(job.input + ": " + why);
        return 1;
    }
    OpenSong song;
    uint32_t lengthMs = 0;
    const int16_t opened = song.Open(job.input, lengthMs);
    if (opened < 0) {
        Fail(job.input + ": " + SongRefusal(opened, ReadSongBytes(job.input)));
        return 1;
    }
    if (opened == RERED_MCI_OPENED) {
        Fail(job.input + ": not a MIDI file the synthesizer can render");
        return 1;
    }
    const bool counted = lengthMs < RERED_LENGTH_UNKNOWN;
    // The host reads the file itself only for what it says beyond the library: why a length
    // cannot be counted, and the programs that label the meters. Otherwise the library's open
    // is the only one.
    SongText walked;
    if ((!counted && job.maxLengthMs == 0) || !job.meters.empty() || !job.metersData.empty()) {
        const std::vector<uint8_t> bytes = ReadSongBytes(job.input);
        if (!bytes.empty()) walked = ReadSongText(bytes.data(), bytes.size());
    }
    if (!counted && job.maxLengthMs == 0) {
        const std::string because = walked.problem.empty() ? "" : " (" + walked.problem + ")";
        Fail(job.input + ": the song's length cannot be counted" + because + "; give --max-length SECONDS to render it anyway");
        return 1;
    }
    uint64_t limitMs = counted ? uint64_t{lengthMs} + overrunMs : job.maxLengthMs;
    if (job.maxLengthMs != 0) limitMs = std::min<uint64_t>(limitMs, job.maxLengthMs);

    OutputFiles outputs(job.temporaryNames);
    File picture = OpenForLater(job.meters, outputs);
    File data = OpenForLater(job.metersData, outputs);
    if ((!job.meters.empty() && !picture) || (!job.metersData.empty() && !data)) return 1;
    if (!song.Start()) {
        Fail(SynthesizerTrouble(driver));
        return 1;
    }
    const uint32_t rate = driver.sampleRate();
    if (rate == 0) {
        Fail("the library did not open the synthesizer driver the program loaded");
        return 1;
    }
    const std::string audioName = outputs.NameFor(job.output);
    std::unique_ptr<AudioFileWriter> file = AudioFileWriter::Open(audioName, job.format, static_cast<int>(rate), why);
    if (!file) {
        Fail("cannot write " + job.output + ": " + why);
        return 1;
    }

    Renderer renderer(driver, *file, rate, driver.pullDelay(), picture || data);
    const auto started = std::chrono::steady_clock::now();
    const bool rendered = RenderSong(renderer, lengthMs, limitMs, job.tailMs, job.progress);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool closed = file->Close();
    const std::string written = IsStandardOutput(job.output) ? "standard output" : PrintableText(job.output);
    if (!rendered || !closed) {
        Fail(file->Error().empty() ? "the synthesizer driver gave less audio than asked for"
                                   : "cannot write " + written + ": " + file->Error());
        file->Discard();
        return 1;
    }
    outputs.Add(job.output, audioName);
    if (interrupted != 0 && !job.keepInterrupted) return InterruptedStatus();

    std::FILE *report = IsStandardOutput(job.output) ? stderr : stdout;
    const double audioSeconds = static_cast<double>(renderer.Frames()) / rate;
    const double peakDb = renderer.Peak() > 0.0f ? 20.0 * std::log10(renderer.Peak()) : -INFINITY;
    if (!job.quiet) {
        std::fprintf(report, "wrote %s: %s of stereo at %u Hz (%llu frames) with %s, peak %.1f dBFS%s\n", written.c_str(),
                     ClockText(static_cast<uint64_t>(audioSeconds * 1000)).c_str(), rate,
                     static_cast<unsigned long long>(renderer.Frames()), driver.SoundFont().c_str(), peakDb,
                     renderer.Peak() > 1.0f ? " (clipped)" : "");
        std::fprintf(report, "rendered %.1f x real time (%.2f s for %.2f s of audio)\n",
                     wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0, wallSeconds, audioSeconds);
    }
    if (picture || data) {
        char title[256] = {};
        SQPGETSEQNAME(title, sizeof title);
        // A song without a title of its own goes by its file's name.
        const std::string name = title[0] != '\0' ? title : job.input.substr(job.input.rfind('/') + 1);
        const SongLevels levels{PrintableText(name), walked.programs, renderer.TakeLevels()};
        if (picture && !WriteMeterPicture(picture.get(), levels, why)) {
            Fail(job.meters + ": " + why);
            return 1;
        }
        if (data && !WriteMetersData(data.get(), job.metersDataType, levels)) {
            Fail("cannot write " + job.metersData);
            return 1;
        }
        if (!job.quiet && picture) std::fprintf(report, "wrote %s: the channel levels as a picture\n", PrintableText(job.meters).c_str());
        if (!job.quiet && data) std::fprintf(report, "wrote %s: the channel levels every 10 ms\n", PrintableText(job.metersData).c_str());
    }
    if (!outputs.Keep(why)) {
        Fail(why);
        return 1;
    }
    if (interrupted != 0) {
        std::fprintf(report, "interrupted: the file holds what was rendered so far\n");
        return InterruptedStatus();
    }
    return 0;
}
