/*
 * Writes a NoteLog out as CSV or JSON. WriteNotesFile picks the format from the path's ending,
 * lets Writer print into a temporary file and renames that over the target once the stream has
 * closed without error. CSV merges the three lists into one table ordered by frame, while JSON
 * keeps them as separate arrays. Both derive seconds from frames through the same helper, so the
 * two formats show equal times.
 */
#include "render/notes_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "render/gm_instruments.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// Just text is folded to lower case, so end must be given in lower case: "SONG.CSV" matches
// ".csv". Comparing from the back lines up the endings whatever the lengths.
bool EndsWith(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
}

// The shortest text that reads back as the same double, so a reader gets frame / rate exactly.
std::string Number(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars
    // ignores the locale, so the decimal point cannot turn into a comma and split a CSV field.
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : "0";
}

std::string Seconds(uint64_t frame, uint32_t rate) { return Number(static_cast<double>(frame) / rate); }

// The log counts channels from 1 and GmInstrumentName from 0, so channel 10 becomes index 9, the
// drums.
const char *Instrument(uint8_t channel, uint8_t program) { return GmInstrumentName(channel - 1, program); }

// The names hold no quote or backslash; a comma would be quoted.
std::string CsvText(const char *text) {
    return std::strchr(text, ',') != nullptr ? std::string("\"") + text + "\"" : text;
}

class Writer {
public:
    Writer(std::FILE *file, uint32_t rate) : file_(file), rate_(rate) {}
    void Csv(const NoteLog &log);
    void Json(const NoteLog &log, uint64_t frames);

private:
    // The result is not looked at here; the stream's error flag remembers a failure until
    // WriteNotesFile asks for it.
    void Put(const std::string &text) { std::fputs(text.c_str(), file_); }
    std::FILE *file_;
    const uint32_t rate_;
};

void Writer::Csv(const NoteLog &log) {
    Put("kind,start_frame,start_s,end_frame,end_s,off_frame,off_s,channel,program,instrument,key,velocity,end,tempo_us,bpm\n");
    size_t t = 0, p = 0, n = 0;
    // An exhausted list counts as UINT64_MAX and so sorts behind the others; the size tests in the
    // branches keep it from being read on a tie.
    const auto frameOf = [](const auto &list, size_t i) { return i < list.size() ? list[i].frame : UINT64_MAX; };
    // The merge takes the earliest head of the three lists, which relies on each being in frame
    // order already. With a tempo, a program and a note all at frame 0, the rows come out in that
    // order, since both comparisons accept a tie.
    while (t < log.tempos.size() || p < log.programs.size() || n < log.notes.size()) {
        const uint64_t noteFrame = n < log.notes.size() ? log.notes[n].start_frame : UINT64_MAX;
        // At one frame the tempo comes first, then the program a note there plays with.
        if (t < log.tempos.size() && frameOf(log.tempos, t) <= std::min(frameOf(log.programs, p), noteFrame)) {
            const rered_render_tempo &tempo = log.tempos[t++];
            Put("tempo," + std::to_string(tempo.frame) + "," + Seconds(tempo.frame, rate_) + ",,,,,,,,,,," +
                std::to_string(tempo.tempo_us) + "," + Number(tempo.bpm) + "\n");
        } else if (p < log.programs.size() && frameOf(log.programs, p) <= noteFrame) {
            const rered_render_program_change &change = log.programs[p++];
            Put("program," + std::to_string(change.frame) + "," + Seconds(change.frame, rate_) + ",,,,," +
                std::to_string(change.channel) + "," + std::to_string(change.program) + "," +
                CsvText(Instrument(change.channel, change.program)) + ",,,,,\n");
        } else {
            const rered_render_note &note = log.notes[n++];
            // Without a note-off both off fields stay empty, and the lone comma between them keeps
            // the later columns under their headings.
            const bool off = note.off_frame != RERED_NOTE_NO_OFF;
            Put("note," + std::to_string(note.start_frame) + "," + Seconds(note.start_frame, rate_) + "," +
                std::to_string(note.end_frame) + "," + Seconds(note.end_frame, rate_) + "," +
                (off ? std::to_string(note.off_frame) + "," + Seconds(note.off_frame, rate_) : std::string(",")) + "," +
                std::to_string(note.channel) + "," + std::to_string(note.program) + "," +
                CsvText(Instrument(note.channel, note.program)) + "," + std::to_string(note.key) + "," +
                std::to_string(note.velocity) + "," + NoteEndWord(note.end_cause) + ",,\n");
        }
    }
}

void Writer::Json(const NoteLog &log, uint64_t frames) {
    Put("{\"rate\": " + std::to_string(rate_) + ", \"frames\": " + std::to_string(frames) + ",\n\"tempos\": [");
    // JSON allows no comma after the last element, so the separator goes before an item and is
    // empty for the first.
    const char *comma = "";
    for (const rered_render_tempo &tempo : log.tempos) {
        Put(std::string(comma) + "\n{\"frame\": " + std::to_string(tempo.frame) + ", \"seconds\": " + Seconds(tempo.frame, rate_) +
            ", \"tempo_us\": " + std::to_string(tempo.tempo_us) + ", \"bpm\": " + Number(tempo.bpm) + "}");
        comma = ",";
    }
    Put("],\n\"programs\": [");
    comma = "";
    for (const rered_render_program_change &change : log.programs) {
        Put(std::string(comma) + "\n{\"frame\": " + std::to_string(change.frame) + ", \"seconds\": " +
            Seconds(change.frame, rate_) + ", \"channel\": " + std::to_string(change.channel) + ", \"program\": " +
            std::to_string(change.program) + ", \"instrument\": \"" + Instrument(change.channel, change.program) + "\"}");
        comma = ",";
    }
    Put("],\n\"notes\": [");
    comma = "";
    for (const rered_render_note &note : log.notes) {
        // A missing note-off is written as null, which keeps it distinct from one at frame 0.
        const bool off = note.off_frame != RERED_NOTE_NO_OFF;
        Put(std::string(comma) + "\n{\"channel\": " + std::to_string(note.channel) + ", \"program\": " +
            std::to_string(note.program) + ", \"instrument\": \"" + Instrument(note.channel, note.program) +
            "\", \"key\": " + std::to_string(note.key) + ", \"velocity\": " + std::to_string(note.velocity) +
            ", \"start_frame\": " + std::to_string(note.start_frame) + ", \"start_s\": " + Seconds(note.start_frame, rate_) +
            ", \"end_frame\": " + std::to_string(note.end_frame) + ", \"end_s\": " + Seconds(note.end_frame, rate_) +
            ", \"off_frame\": " + (off ? std::to_string(note.off_frame) : "null") + ", \"off_s\": " +
            (off ? Seconds(note.off_frame, rate_) : "null") + ", \"end\": \"" + NoteEndWord(note.end_cause) + "\"}");
        comma = ",";
    }
    Put("]}\n");
}

} // namespace

std::optional<NotesFileType> NotesFileTypeOf(std::string_view path) {
    if (EndsWith(path, ".csv")) return NotesFileType::csv;
    if (EndsWith(path, ".json")) return NotesFileType::json;
    return std::nullopt;
}

std::string NotesFileRefusal(std::string_view path) {
    if (NotesFileTypeOf(path)) return {};
    return "a notes file is CSV or JSON, named .csv or .json: " + std::string(path);
}

const char *NoteEndWord(int32_t cause) {
    switch (cause) {
    case RERED_NOTE_END_PEDAL: return "pedal";
    case RERED_NOTE_END_RETRIGGER: return "retrigger";
    case RERED_NOTE_END_ALL_OFF: return "all-off";
    case RERED_NOTE_END_RENDER: return "render-end";
    default: return "off";
    }
}

bool WriteNotesFile(const std::string &path, const NoteLog &log, uint32_t rate, uint64_t frames, std::string &why) {
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The temporary file sits in the target's directory, because rename cannot cross file systems.
    // For "out/song.csv" and process 4321 it is "out/.song.csv.4321.part"; the process number
    // keeps apart two processes that write the same target.
    const std::string written = path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(::getpid()) + ".part";
    File file(std::fopen(written.c_str(), "wb"), std::fclose);
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    Writer writer(file.get(), rate);
    // A path with neither ending gets CSV, so a caller that wants it refused has to ask
    // NotesFileRefusal first.
    if (NotesFileTypeOf(path) == NotesFileType::json) {
        writer.Json(log, frames);
    } else {
        writer.Csv(log);
    }
    const bool flushed = std::ferror(file.get()) == 0 && std::fflush(file.get()) == 0;
    int error = errno;
    // release gives up ownership first, so the deleter does not close the stream a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!closed) error = errno;
    // rename replaces the target in one step: a reader finds the old file or the whole new one,
    // and after a failure the old one is still there.
    if (flushed && closed && std::rename(written.c_str(), path.c_str()) == 0) return true;
    if (flushed && closed) error = errno;
    std::remove(written.c_str());
    why = std::strerror(error);
    return false;
}
