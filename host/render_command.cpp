// rered render: plays a MIDI file through the synthesizer without audio output, stepping
// the song 10 ms at a time and pulling exactly 10 ms of audio after each step, so the WAV
// is the same on any machine at any speed. Optionally draws the channel levels as a PNG.
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/rered.h"
#include "host/command_line.h"
#include "host/command_options.h"
#include "host/commands.h"
#include "host/hosted_driver.h"
#include "host/meter_picture.h"

namespace {

const CommandText renderText = {
    "render", "FILE",
    "Renders a MIDI file through the synthesizer into a 16-bit stereo WAV file, stepping the song 10 ms at a "
    "time, so the file is the same on any machine at any speed.",
    nullptr};

constexpr uint32_t stepMs = 10;
// Lengths are compared with < against this, so 0xFFFFFFFF counts as unknown too.
constexpr uint32_t lengthUnknown = 0xFFFFFFFE; // too long to count, or malformed
// A song whose end never comes is cut off this far past its reported length.
constexpr uint32_t overrunMs = 60000;
// One hour of song, the limit when there is no length to add overrunMs to.
constexpr uint32_t uncountedLimitMs = 3600000;

struct RenderOptions {
    const char *output = nullptr;
    const char *meters = nullptr;
    uint16_t rate = 0; // 0: the driver's profile decides
    uint32_t tailMs = 1500;
    bool quiet = false;
};

// Ties each option to a field of o, so o has to outlive the parsing. The rate's upper bound,
// 65535, is the largest value its 16-bit field can hold.
std::vector<Option> RenderOptionTable(RenderOptions &o) {
    return {
        TextOption('o', "output", "OUT.wav", "where the audio goes (16-bit stereo WAV)", o.output),
        TextOption(0, "meters", "OUT.png", "also draw the channel levels over the whole song", o.meters),
        NumberOption(0, "rate", "HZ", "sample rate (default: SampleRate in ZOVAVODU.INI, else 44100)", 8000, 65535, o.rate),
        NumberOption(0, "tail", "MS", "sound kept after the song's end (default 1500)", 0, 10000, o.tailMs),
        QuietOption(o.quiet),
    };
}

// Cuts to tenths and does not round: 83450 ms gives 1:23.4.
std::string Clock(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", static_cast<unsigned>(ms / 60000), static_cast<unsigned>(ms / 1000 % 60),
                  static_cast<unsigned>(ms / 100 % 10));
    return text;
}

// Overwrites its own line through the carriage return; RenderSong ends that line with a newline.
// 30000 of 120000 ms gives 10 of the 40 marks, and a length of 0 counts as 1 to avoid dividing by
// zero.
void ShowProgress(uint64_t doneMs, uint32_t lengthMs) {
    constexpr int width = 40;
    const uint64_t total = std::max<uint64_t>(lengthMs, 1);
    const int filled = static_cast<int>(std::min<uint64_t>(doneMs, total) * width / total);
    std::fprintf(stderr, "\r[%.*s%*s] %s / %s", filled, "########################################", width - filled, "",
                 Clock(doneMs).c_str(), Clock(lengthMs).c_str());
}

// Turns steps of the song into frames of the file and keeps the totals that RunRender reports. The
// caller drives the song forward before each step, and calls PullDelayed once after the last.
class Renderer {
public:
    // delay: the frames the driver's audio lags the MIDI; they are dropped at the start and
    // pulled at the end, so frame n of the file holds what was sent for frame n.
    Renderer(const HostedDriver &driver, SNDFILE *file, uint32_t rate, uint32_t delay, bool keepLevels)
        : driver_(driver), file_(file), rate_(rate), delay_(delay), toDrop_(delay), keepLevels_(keepLevels) {}

    // Pulls the audio of the next 10 ms step; false when the driver or the file fails.
    bool PullStep() {
        // Steps at rates that are not a multiple of 100 Hz alternate in length; none drifts.
        const uint64_t frames = (steps_ + 1) * rate_ / 100 - steps_ * rate_ / 100;
        // At 22050 Hz a step is 220.5 frames: the first comes out as 220 and the second as 441 -
        // 220 = 221, so two steps make exactly 441.
        if (!Pull(frames)) return false;
        // Read after the pull, so the list gets one entry for each step that succeeded, tail
        // included. leftRight is filled by the call but not kept.
        if (keepLevels_) {
            LevelFrame levels{};
            uint8_t leftRight[32];
            driver_.getTrackLevel(levels.data(), leftRight);
            levels_.push_back(levels);
        }
        ++steps_;
        return true;
    }

    // Pulls what the delay still holds back, once the last step is in.
    bool PullDelayed() { return Pull(delay_); }

    uint64_t Steps() const { return steps_; }
    uint64_t Frames() const { return frames_; }
    float Peak() const { return peak_; }
    const std::vector<LevelFrame> &Levels() const { return levels_; }

private:
    // With a delay of 1000 frames and steps of 441, the first two steps are dropped whole and the
    // third drops 118 and keeps 323. PullDelayed then fetches 1000 more, so the file ends up with
    // as many frames as the steps asked for.
    bool Pull(uint64_t frames) {
        // Two floats per frame, left and right interleaved, hence the factor 2 in the offsets
        // below.
        buffer_.resize(2 * frames);
        // A short pull counts as a failure, since a gap would shift all later audio against the
        // song.
        if (driver_.pull(buffer_.data(), static_cast<uint32_t>(frames)) != static_cast<int32_t>(frames)) return false;
        const uint64_t dropped = std::min(frames, toDrop_);
        toDrop_ -= dropped;
        const uint64_t kept = frames - dropped;
        const float *audio = buffer_.data() + 2 * dropped;
        // Measured on the floats before libsndfile clips them to 16 bits, so a peak above 1.0
        // stays visible for the report.
        for (uint64_t i = 0; i < 2 * kept; ++i) peak_ = std::max(peak_, std::fabs(audio[i]));
        // A step that was dropped whole writes 0 frames, which matches kept and passes.
        if (sf_writef_float(file_, audio, static_cast<sf_count_t>(kept)) != static_cast<sf_count_t>(kept)) return false;
        frames_ += kept;
        return true;
    }

    // The driver and the file are borrowed: both have to outlive this object, and RunRender closes
    // the file.
    const HostedDriver &driver_;
    SNDFILE *file_;
    // Steps times rate is computed in 64 bits; at 44100 Hz a 32-bit product would overflow after
    // about 16 minutes.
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

const char *OpenError(int16_t result) {
    switch (result) {
    case RERED_NOTHING: return "the file cannot be opened";
    case RERED_NOT_MIDI: return "not a usable MIDI file";
    case RERED_NO_MEMORY: return "not enough memory for the song";
    default: return "the library refused the file";
    }
}

// Runs the song to its end (or the limit) and the tail; false when rendering broke.
bool RenderSong(Renderer &renderer, uint32_t lengthMs, uint32_t tailMs, bool progress) {
    // Widened before adding, as a length near the 32-bit maximum would wrap. A song of 180000 ms
    // may run to 240000.
    const uint64_t limitMs = lengthMs < lengthUnknown ? uint64_t{lengthMs} + overrunMs : uncountedLimitMs;
    bool ended = false;
    while (!ended && interrupted == 0 && renderer.Steps() * stepMs < limitMs) {
        // The song moves first and its audio is pulled after, also for the step that reports the
        // end, so that step's sound is not lost.
        ended = SQPSEQDRIVE(stepMs) != 0;
        if (!renderer.PullStep()) return false;
        if (progress && renderer.Steps() % 50 == 0) ShowProgress(renderer.Steps() * stepMs, lengthMs);
    }
    // The song is no longer driven here; only audio is pulled. The tail rounds up to whole steps:
    // 1500 ms takes 150, 1505 ms takes 151.
    for (uint32_t ms = 0; ms < tailMs && interrupted == 0; ms += stepMs) {
        if (!renderer.PullStep()) return false;
    }
    // After an interrupt the frames held back by the delay are left out, so the file ends that
    // much earlier.
    if (interrupted == 0 && !renderer.PullDelayed()) return false;
    if (progress) std::fputc('\n', stderr);
    return true;
}

} // namespace

int RunRender(int argc, char **argv) {
    RenderOptions options;
    std::vector<std::string> files;
    const ParseResult parsed = ParseCommandLine(renderText, RenderOptionTable(options), argc, argv, files);
    // Showing the help is a success; other parse results that do not run end with status 2.
    if (parsed != ParseResult::run) return parsed == ParseResult::helpShown ? 0 : 2;
    if (files.size() != 1) return UsageError(renderText, files.empty() ? "which file?" : "one file at a time");
    if (options.output == nullptr) return UsageError(renderText, "where to? (-o OUT.wav)");
    const std::string path = files[0];

    const HostedDriver driver;
    if (!driver.Loaded()) {
        std::fprintf(stderr, "rered render: the synthesizer driver: %s\n", driver.Error().c_str());
        return 1;
    }
    uint32_t lengthMs = 0;
    const int16_t opened = SQPOPEN(path.c_str(), &lengthMs);
    if (opened < 0) {
        std::fprintf(stderr, "rered render: %s: %s\n", path.c_str(), OpenError(opened));
        return 1;
    }
    // The library did open this file, so it has to be closed again before it is refused.
    if (opened == RERED_MCI_OPENED) {
        SQPCLOSE();
        std::fprintf(stderr, "rered render: %s: not a MIDI file the synthesizer can render\n", path.c_str());
        return 1;
    }
    MIDISENDSETMWSPEC(options.rate, 0, 0, 0);
    if (SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 1) != 0) {
        SQPCLOSE();
        std::fprintf(stderr, "rered render: the synthesizer cannot start (is SoundFont in ZOVAVODU.INI readable?)\n");
        return 1;
    }
    // Known only once the synthesizer has started, and needed for the WAV header, so the output
    // file is created after this point.
    const uint32_t rate = driver.sampleRate();
    if (rate == 0) {
        SQPPLAYSTOP();
        SQPCLOSE();
        std::fprintf(stderr, "rered render: the library did not open the synthesizer driver the program loaded\n");
        return 1;
    }
    SF_INFO format{};
    format.samplerate = static_cast<int>(rate);
    format.channels = 2;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(options.output, SFM_WRITE, &format);
    if (file == nullptr) {
        SQPPLAYSTOP();
        SQPCLOSE();
        // With no file to ask, sf_strerror takes a null pointer and gives the reason the last open
        // failed.
        std::fprintf(stderr, "rered render: cannot write %s: %s\n", options.output, sf_strerror(nullptr));
        return 1;
    }
    // Without this, samples beyond full scale could wrap around in the conversion to 16 bits and
    // turn into loud clicks.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // Comes before the loops in RenderSong, which watch interrupted and stop between steps, so the
    // file is still closed in order.
    InstallInterruptHandler();

    Renderer renderer(driver, file, rate, driver.pullDelay(), options.meters != nullptr);
    const auto started = std::chrono::steady_clock::now();
    // The bar is drawn only when stderr is a terminal, so a redirected log is not filled with
    // carriage returns.
    const bool rendered = RenderSong(renderer, lengthMs, options.tailMs, !options.quiet && isatty(STDERR_FILENO) != 0);
    const double wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    SQPPLAYSTOP();
    SQPCLOSE();
    // Closing completes the WAV header, so its result counts as much as the rendering's. It runs
    // before the check so the file is also closed after a failure.
    const bool written = sf_close(file) == 0;
    if (!rendered || !written) {
        std::fprintf(stderr, "rered render: rendering into %s failed\n", options.output);
        return 1;
    }

    // Taken from the frames written, so it includes the tail and, after an interrupt, only what
    // was rendered.
    const double audioSeconds = static_cast<double>(renderer.Frames()) / rate;
    const double peakDb = renderer.Peak() > 0.0f ? 20.0 * std::log10(renderer.Peak()) : -INFINITY;
    if (!options.quiet) {
        std::printf("wrote %s: %s of stereo at %u Hz (%llu frames), peak %.1f dBFS%s\n", options.output,
                    Clock(static_cast<uint64_t>(audioSeconds * 1000)).c_str(), rate,
                    static_cast<unsigned long long>(renderer.Frames()), peakDb, renderer.Peak() > 1.0f ? " (clipped)" : "");
        std::printf("rendered %.1f x real time (%.2f s for %.2f s of audio)\n",
                    wallSeconds > 0 ? audioSeconds / wallSeconds : 0.0, wallSeconds, audioSeconds);
    }
    // Drawn once the WAV is closed: if the picture fails the status is 1, but the audio stays.
    if (options.meters != nullptr) {
        std::string why;
        if (!WriteMeterPicture(options.meters, renderer.Levels(), why)) {
            std::fprintf(stderr, "rered render: %s\n", why.c_str());
            return 1;
        }
        if (!options.quiet) std::printf("wrote %s: channel levels, 16 rows over time\n", options.meters);
    }
    // Checked last, so an interrupted render still gets its report and a picture of the levels up
    // to that point.
    if (interrupted != 0) {
        std::printf("interrupted: the file holds what was rendered so far\n");
        return 130;
    }
    return 0;
}
