/*
 * Opens a song in the sequencer library and renders it to a file or a caller's function. OpenSong
 * checks and opens the file and records its lengths, tempo and title; Run settles the mix, starts
 * playback, sets up the writers and hands them to a RenderLoop. After the loop, Run closes the
 * audio file, writes the notes and finishes the stems, in that order, then turns the loop's end
 * into a result code. The sequencer calls take no song handle, so their state belongs to the
 * process and not to one renderer.
 */
#include "render/renderer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <rered/rered.h>
#include "render/audio_file_writer.h"
#include "render/notes_file.h"
#include "render/render_loop.h"
#include "render/song_file.h"
#include "render/song_refusal.h"
#include "song/bytes/byte_order.h"

namespace {

// A song whose end never comes is cut off this far past its playing length.
constexpr uint64_t overrunMs = 60000;
constexpr uint16_t fullVolume = 256;
constexpr int16_t channels = 16;

// The song as its file has it, whatever this process played before: every channel on but the
// muted ones, the song's own channel volumes, the synthesizer at full volume, and the driver's
// own settings rather than an earlier caller's.
void SettleMix(const HostedDriver &driver, uint32_t muted) {
    for (int16_t channel = 0; channel < channels; ++channel) {
        // Bit n of the mask mutes channel n, counted from 0: a mask of 0x0200 turns off channel 9
        // alone.
        SQPTRACKAVCTIVE(channel, ((muted >> channel) & 1u) != 0 ? 0 : 1);
        MIDISENDVOLUMEISAUTO(channel, 1);
    }
    driver.setMasterVolume(fullVolume);
    MIDISENDSETMWSPEC(0, 0, 0, 0);
}

// The song playing on the synthesizer that is pulled, stopped however the render ends.
class Playing {
public:
    // The flag keeps the destructor from stopping a playback that this object did not start.
    Playing() : started_(SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 1) == RERED_OK) {}
    ~Playing() {
        if (started_) SQPPLAYSTOP();
    }
    Playing(const Playing &) = delete;
    Playing &operator=(const Playing &) = delete;
    bool Started() const { return started_; }

private:
    const bool started_;
};

} // namespace

// Closes the former song first, so a failed open leaves no song open.
int32_t rered_renderer::OpenSong(const std::string &songPath) {
    CloseSong();
    std::string why;
    if (!CheckSongFile(songPath, why)) return Fail(why);
    uint32_t length = 0;
    const int16_t opened = SQPOPEN(songPath.c_str(), &length);
    if (opened < 0) return Fail(SongRefusal(opened, ReadSongBytes(songPath)));
    // With this code the library does hold something open, so it is closed here; open is still
    // false, and CloseSong would pass it by.
    if (opened == RERED_MCI_OPENED) {
        SQPCLOSE();
        return Fail("not a MIDI file the synthesizer can render");
    }
    open = true;
    rendered = false;
    path = songPath;
    // The length the library reports times every track by the first track's tempo changes; the
    // song plays for its playing length.
    const std::vector<uint8_t> bytes = ReadSongBytes(songPath);
    // The cap makes RERED_LENGTH_UNKNOWN the largest value a length can hold; Run takes a smaller
    // one as counted.
    lengthMs = std::min(SongPlayingLength(bytes.data(), bytes.size()), RERED_LENGTH_UNKNOWN);
    libraryLengthMs = std::min(length, RERED_LENGTH_UNKNOWN);
    // Read before a step is driven, because the same field follows the tempo changes while the
    // song plays.
    openingTempo = GetLittle32(static_cast<const uint8_t *>(GETSONGWORK()) + RERED_SONG_WORK_TEMPO);
    char name[256] = {};
    SQPGETSEQNAME(name, sizeof name);
    title = name;
    return RERED_RENDER_OK;
}

// Keeps path, levels, notes and cut, so the results of the last render can still be read after the
// song is closed.
void rered_renderer::CloseSong() {
    if (open) SQPCLOSE();
    open = false;
    text.reset();
    title.clear();
    lengthMs = 0;
    libraryLengthMs = 0;
    openingTempo = 0;
}

// The result is kept until CloseSong, which also ends the life of the reference returned. When no
// bytes come back, an empty SongText is kept and the file is not read again for this song.
const SongText &rered_renderer::Text() {
    if (!text) {
        const std::vector<uint8_t> bytes = ReadSongBytes(path);
        text = bytes.empty() ? SongText{} : ReadSongText(bytes.data(), bytes.size());
    }
    return *text;
}

StemNames rered_renderer::StemNamesOfSong() {
    StemNames names;
    const ChannelPrograms &programs = Text().programs;
    for (uint32_t stem = 0; stem < names.size(); ++stem) {
        // A stem beyond the channels has no program, which -1 tells StemName.
        names[stem] = StemName(stem, stem < programs.size() ? programs[stem] : -1);
    }
    return names;
}

int32_t rered_renderer::Run(const rered_render_output &output, const rered_render_job &job, rered_render_result &result) {
    if (!open) return Fail("no song is open");
    // A song plays once from its start: another render opens it again.
    if (rendered) {
        // A copy, so that the argument is not the very member OpenSong assigns to. If the file can
        // no longer be opened, the render fails and no song stays open.
        const std::string again = path;
        if (const int32_t reopened = OpenSong(again); reopened != RERED_RENDER_OK) return reopened;
    }
    const bool counted = lengthMs < RERED_LENGTH_UNKNOWN;
    if (!counted && job.max_length_ms == 0) {
        const std::string &problem = Text().problem;
        return Fail("the song's length cannot be counted" + (problem.empty() ? "" : " (" + problem + ")"));
    }
    // A counted song of 180000 ms may run to 240000. A max_length_ms of 30000 lowers that to
    // 30000, while 300000 changes nothing. A song that cannot be counted has the caller's limit
    // alone, which is why one is demanded above.
    const uint64_t overrunLimit = counted ? uint64_t{lengthMs} + overrunMs : UINT64_MAX;
    const uint64_t limitMs = job.max_length_ms != 0 ? std::min<uint64_t>(overrunLimit, job.max_length_ms) : overrunLimit;
    const RenderLimits limits{lengthMs, limitMs, job.tail_ms};
    cut = RERED_RENDER_CUT_NONE;

    const bool notesKept = keepNotes || !notesPath.empty();
    if (notesKept && driver.received == nullptr) return Fail("the synthesizer driver cannot tell the notes it played");
    levels.clear();
    notes = NoteLog{};
    // Set before playback starts, so that an attempt which fails further down also makes the next
    // Run open the song again.
    rendered = true;
    SettleMix(driver, job.muted_channels);
    // Declared before the writers, so on each return below they are destroyed first and the song
    // is stopped last.
    const Playing playing;
    if (!playing.Started()) {
        const std::string trouble = settings.StartTrouble();
        return Fail(trouble.empty() ? "the synthesizer cannot start" : trouble);
    }
    // The rate is asked for after the start, once the library has opened its driver; 0 is taken as
    // the sign that it opened another one than the one loaded here.
    const uint32_t rate = driver.sampleRate();
    if (rate == 0) return Fail("the library did not open the synthesizer driver the renderer loaded");

    std::optional<StemWriters> stemWriters;
    stemsSounded = 0;
    if (stems.Any()) {
        if (driver.pullStems == nullptr) return Fail("the synthesizer driver makes no stems: it is older than the render engine");
        // Asking for zero frames is a probe that needs no buffers: an answer other than 0 means no
        // stems at this rate.
        if (driver.pullStems(nullptr, nullptr, 0) != 0) {
            return Fail("no stems at " + std::to_string(rate) +
                        " Hz: the synthesizer makes its audio at a lower rate and converts the mix alone");
        }
        // The folder and the stem format are checked before the output file is opened, so a
        // mistake in them does not touch that file.
        struct stat status {};
        if (!stems.folder.empty()) {
            if (::stat(stems.folder.c_str(), &status) != 0) return Fail(stems.folder + ": " + std::strerror(errno));
            if (!S_ISDIR(status.st_mode)) return Fail(stems.folder + ": not a folder, where the stems go");
            if (const std::string why = AudioFormatRefusal(stems.format, static_cast<int>(rate), false); !why.empty()) {
                return Fail("the stems: " + why);
            }
        }
        stemWriters.emplace(stems, StemNamesOfSong(), static_cast<int>(rate));
    }

    std::unique_ptr<AudioFileWriter> file;
    std::optional<CallbackWriter> callback;
    if (output.path != nullptr) {
        std::string why;
        const AudioFileFormat format{static_cast<AudioFileType>(output.format), output.float_samples != 0};
        // The extension lookup doubles as the range check of the format number; the cast value
        // above is not used until it passes.
        if (AudioFileExtension(output.format)[0] == '\0') return Fail("no such format: " + std::to_string(output.format));
        file = AudioFileWriter::Open(output.path, format, static_cast<int>(rate), why);
        if (!file) return Fail(why, RERED_RENDER_WRITE_FAILED);
    } else if (output.samples != nullptr) {
        callback.emplace(output.samples, output.samples_user);
    } else {
        return Fail("the output names neither a path nor a function for the samples");
    }
    // Just one of file and callback is set from here on, and the code after the loop tests file to
    // tell which.
    SampleWriter &writer = file ? static_cast<SampleWriter &>(*file) : *callback;

    RenderLoop loop(driver, writer, rate, speed, job.keep_levels != 0, stemWriters ? &*stemWriters : nullptr);
    if (notesKept) loop.KeepNotes(&notes);
    LoopEnd end = loop.Run(limits, job.progress, job.progress_user);
    notes.Finish(loop.Frames());
    if (loop.Cut()) {
        // When both limits are equal the cut is put down to the caller's.
        const bool asked = job.max_length_ms != 0 && job.max_length_ms <= overrunLimit;
        cut = asked ? RERED_RENDER_CUT_MAX_LENGTH : RERED_RENDER_CUT_OVERRUN;
    }
    // A function that asks to stop reaches the loop as a failed write. It is turned into a stop
    // before the steps below, which keep the output of a stopped render but discard that of a
    // failed one.
    if (end == LoopEnd::writeFailed && callback && callback->Stopped()) end = LoopEnd::stopped;
    if (end == LoopEnd::writeFailed && stemWriters && stemWriters->Stopped()) end = LoopEnd::stopped;
    // A failed close replaces a good end only, so an earlier failure keeps its own cause.
    if (file && !file->Close() && (end == LoopEnd::done || end == LoopEnd::stopped)) end = LoopEnd::writeFailed;
    // The notes before the stems are named, so a render that fails leaves neither behind.
    const bool notesWritten = (end == LoopEnd::done || end == LoopEnd::stopped) && !notesPath.empty();
    // Past this block notesWritten means that the file is really there, since a failure returns
    // here; the stem failure below relies on that when it removes the file.
    if (std::string notWritten; notesWritten && !WriteNotesFile(notesPath, notes, rate, loop.Frames(), notWritten)) {
        if (file) file->Discard();
        return Fail(notesPath + ": " + notWritten, RERED_RENDER_WRITE_FAILED);
    }
    // An error from the loop skips Finish. Finish can also leave an error of its own, so Error is
    // asked again further down.
    const bool stemsFailed = stemWriters && !stemWriters->Error().empty();
    if (stemWriters && !stemsFailed && (end == LoopEnd::done || end == LoopEnd::stopped) && !stemWriters->Finish()) {
        end = stemWriters->Stopped() ? LoopEnd::stopped : LoopEnd::writeFailed;
    }
    // Filled in before the end is judged, so a stopped render, or a failed one that gets this far,
    // still tells how much was made.
    result = {rate, static_cast<uint32_t>(loop.Steps()), loop.Frames(), loop.Peak()};
    levels = loop.TakeLevels();
    if (stemWriters && !stemWriters->Error().empty()) {
        if (file) file->Discard();
        if (notesWritten) std::remove(notesPath.c_str());
        return Fail("the stems: " + stemWriters->Error(), RERED_RENDER_WRITE_FAILED);
    }
    if (stemWriters) stemsSounded = stemWriters->Sounded();
    switch (end) {
    case LoopEnd::done: return RERED_RENDER_OK;
    case LoopEnd::stopped: return RERED_RENDER_STOPPED;
    case LoopEnd::driverShort:
        if (file) file->Discard();
        return Fail("the synthesizer driver gave less audio than asked for");
    case LoopEnd::writeFailed: break;
    }
    const bool pipeClosed = file->PipeClosed();
    file->Discard();
    // A closed pipe is told by its own result code, with an empty error text.
    return pipeClosed ? Fail("", RERED_RENDER_PIPE_CLOSED) : Fail(file->Error(), RERED_RENDER_WRITE_FAILED);
}
