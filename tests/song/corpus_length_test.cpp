// Every file of the shared corpus opens with the code and length that a plain tempo-map walk
// written here predicts; the valid ones also open wrapped as RMID and behind a 128-byte header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <rered/rered.h>
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

// The predicted outcome of opening a file: a code, and the length on success.
struct Prediction {
    // A negative code means the file is refused, and ms is then not compared.
    int16_t code;
    uint32_t ms;
};

// Reads up to four bytes, most significant first: 01 E0 gives 480. The caller makes sure that they
// lie inside the string.
uint32_t Be(const std::string &b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<uint8_t>(b[at + i]);
    return value;
}

// One track's tick length and, for the first track, its tempo changes by absolute tick.
// bytes holds the image plus one zero byte (the SongBlock's byte behind the image).
std::optional<uint64_t> WalkTrack(const std::string &bytes, size_t from, size_t to,
                                  std::map<uint64_t, uint32_t> *tempos) {
    size_t i = from;
    uint64_t tick = 0;
    uint8_t running = 0;
    // i never passes to, so the subtraction cannot wrap, and a huge claimed length cannot overflow
    // as i + n might.
    const auto more = [&](size_t n) { return to - i >= n; };
    const auto quantity = [&](uint32_t &value) {
        // Seven bits a byte, with the high bit set on all but the last: 0x83 0x60 is 3 * 128 + 96
        // = 480. False means the track ended inside the number.
        value = 0;
        while (more(1)) {
            const auto b = static_cast<uint8_t>(bytes[i++]);
            value = value << 7 | (b & 0x7F);
            if (b < 0x80) return true;
        }
        return false;
    };
    for (;;) {
        uint32_t delta = 0;
        // A delta cut short adds nothing, while a complete one with no event behind it counts in
        // full.
        if (!quantity(delta)) return tick;
        tick += delta;
        if (!more(1)) return tick;
        auto status = static_cast<uint8_t>(bytes[i]);
        if (status < 0x80) {
            // A data byte before any channel status cannot be interpreted, and this makes the
            // whole file rejected rather than just ending the track.
            if (running == 0) return std::nullopt;
            status = running;
        } else {
            ++i;
        }
        if (status < 0xF0) {
            // Set by channel messages alone; meta and SysEx events leave it as it was, so a data
            // byte after them continues the last channel message.
            running = status;
            const size_t data = (status >= 0xC0 && status < 0xE0) ? 1 : 2;
            if (!more(data)) return tick;
            i += data;
        } else if (status == 0xFF || status == 0xFE) {
            if (!more(1)) return tick;
            const auto type = static_cast<uint8_t>(bytes[i++]);
            uint32_t length = 0;
            if (!quantity(length) || !more(length)) return tick;
            if (type == 0x2F) return tick;
            if (type == 0x51 && tempos != nullptr) {
                // At most the first four bytes count, and an empty or zero tempo becomes 1. A
                // second change on the same tick replaces the first.
                const uint32_t tempo = length == 0 ? 0 : Be(bytes, i, static_cast<int>(std::min<uint32_t>(length, 4)));
                (*tempos)[tick] = tempo == 0 ? 1 : tempo;
            }
            i += length;
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!quantity(length) || !more(length)) return tick;
            i += length;
        } else {
            // 0xF1 to 0xF6 and 0xF8 to 0xFD arrive here. All but 0xF2 are taken to carry one byte,
            // even those for which MIDI defines none, such as 0xF6.
            const size_t data = status == 0xF2 ? 2 : 1;
            if (!more(data)) return tick;
            i += data;
        }
    }
}

// Finds the image, checks its header and chunk chain, walks the tracks, then turns ticks into
// milliseconds. A fault at any stage before the last gives the same rejection.
Prediction Predict(const std::string &file) {
    constexpr Prediction rejected{RERED_NOT_MIDI, 0};
    std::string image;
    int16_t code = RERED_OK;
    if (file.starts_with("MThd")) {
        image = file;
    } else if (file.size() >= 136 && file.compare(128, 4, "MThd") == 0) {
        image = file.substr(128);
        code = RERED_HEADERED;
    } else {
        return rejected;
    }
    if (image.size() < 14) return rejected;
    const uint32_t headerLength = Be(image, 4, 4);
    const uint32_t tracks = Be(image, 10, 2);
    const uint32_t division = Be(image, 12, 2);
    if (tracks == 0 || headerLength < 6) return rejected;
    // With the extra zero byte a last chunk may claim one byte more than the image holds and still
    // be accepted.
    const std::string block = image + '\0';
    std::vector<std::pair<size_t, size_t>> chunks;
    // A header longer than 6 bytes is skipped by its own length. 64 bits keep a length near 2^32
    // from wrapping back into the image.
    uint64_t at = 8 + uint64_t{headerLength};
    for (uint32_t t = 0; t < tracks; ++t) {
        // The size test has to come first, since compare throws when its position lies beyond the
        // string.
        if (at + 8 > block.size() || block.compare(at, 4, "MTrk") != 0) return rejected;
        const uint64_t end = at + 8 + Be(block, at + 4, 4);
        if (end > block.size()) return rejected;
        chunks.emplace_back(at + 8, end);
        at = end;
    }
    std::map<uint64_t, uint32_t> tempos;
    uint64_t longest = 0;
    for (size_t t = 0; t < chunks.size(); ++t) {
        const auto ticks = WalkTrack(block, chunks[t].first, chunks[t].second, t == 0 ? &tempos : nullptr);
        if (!ticks) return rejected;
        longest = std::max(longest, *ticks);
    }
    // Guards the division below; this is also the cap for lengths too long to report.
    if (division == 0) return {code, 0xFFFFFFFE};
    // Microseconds times division: sum of ticks * tempo over the map, extended to the longest track.
    uint64_t weighted = 0;
    uint64_t tick = 0;
    uint32_t tempo = 500000;
    for (const auto &[changeTick, changeTempo] : tempos) {
        weighted += (changeTick - tick) * tempo;
        tick = changeTick;
        tempo = changeTempo;
    }
    // The longest track reaches at least to the last tempo change, so the difference cannot go
    // negative. At division 480, 480 ticks at 500000 and 480 at 600000 sum to 528,000,000, and
    // dividing by 480,000 gives 1100 ms.
    weighted += (longest - tick) * tempo;
    const uint64_t divisor = uint64_t{division} * 1000;
    // Rounds up: a single tick at 500000 and division 480 lasts 1.04 ms and is reported as 2.
    const uint64_t ms = (weighted + divisor - 1) / divisor;
    return {code, ms > 0xFFFFFFFE ? 0xFFFFFFFE : static_cast<uint32_t>(ms)};
}

std::string ReadAll(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Text beside the songs (sources, licences, indexes) has no MIDI chunk tag anywhere.
bool LooksLikeMidi(const std::string &bytes) {
    // Either tag is enough, so a file with tracks but no header is still tried and must be
    // rejected.
    return bytes.find("MThd") != std::string::npos || bytes.find("MTrk") != std::string::npos;
}

class CorpusSongs : public PlayerTest {};

} // namespace

TEST_F(CorpusSongs, OpenWithThePredictedCodeAndLength) {
    if (!CorpusAvailable()) GTEST_SKIP() << "the shared corpus is not beside the project";
    size_t songs = 0;
    size_t rejected = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(CorpusPath(""))) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = ReadAll(entry.path());
        if (!LooksLikeMidi(bytes)) continue;
        SCOPED_TRACE(entry.path().string());
        const Prediction predicted = Predict(bytes);
        uint32_t length = 0;
        ASSERT_EQ(SQPOPEN(entry.path().c_str(), &length), predicted.code);
        if (predicted.code < 0) {
            ++rejected;
            // A failed open leaves no song behind, so there is nothing to close before the next
            // file.
            EXPECT_EQ(GETSONGWORK(), nullptr);
            continue;
        }
        ++songs;
        EXPECT_EQ(length, predicted.ms);
        ASSERT_EQ(SQPCLOSE(), RERED_OK);

        // The same data as RMID with a title, and behind a 128-byte header.
        const std::string name = entry.path().stem().string();
        uint32_t wrapped = 0;
        ASSERT_EQ(SQPOPEN(WriteFile("wrapped.rmi", smf::Rmid(bytes, name)).c_str(), &wrapped), RERED_OK);
        EXPECT_EQ(wrapped, length);
        const auto *block = static_cast<const char *>(GETSONGWORK());
        ASSERT_NE(block, nullptr);
        const size_t titleAt = 3604 + bytes.size(); // the length byte behind the image
        // The length goes through uint8_t because char may be signed, and a title of 128 bytes or
        // more would then read as negative.
        EXPECT_EQ(std::string(block + titleAt + 1, static_cast<uint8_t>(block[titleAt])), name);
        ASSERT_EQ(SQPCLOSE(), RERED_OK);
        if (predicted.code == RERED_OK) {
            ASSERT_EQ(SQPOPEN(WriteFile("headered.mid", smf::Headered(bytes)).c_str(), &wrapped), RERED_HEADERED);
            EXPECT_EQ(wrapped, length);
            ASSERT_EQ(SQPCLOSE(), RERED_OK);
        }
    }
    // Without these floors an empty folder, or a filter that skips everything, would pass
    // unnoticed.
    EXPECT_GE(songs, 90u) << "the corpus holds about a hundred songs";
    EXPECT_GE(rejected, 3u) << "the parser fixtures hold malformed files";
    std::printf("corpus: %zu songs opened, %zu files rejected\n", songs, rejected);
}
