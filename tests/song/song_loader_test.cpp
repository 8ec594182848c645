/*
 * Loads whole files from a scratch directory and checks what the loader leaves in the shared
 * player state: the block with state, image and title, the handles, the flags and the position.
 * One song can be held at a time, so a test that loads repeatedly frees the block between loads.
 * Failed loads must leave nothing allocated, which the tests confirm through the counts of held
 * blocks. Injected faults and a log of platform calls cover allocation failures and the order of
 * the steps, and the last test examines the chain of reserved conventional memory directly.
 */
#include "song/song_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "state/player_state.h"
#include "platform/kernel/global_memory.h"
#include "platform/kernel/conventional_memory.h"
#include "tests/support/fault_injection.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

using namespace legacy;

namespace {

// Two tracks at division 480: 960 ticks at 120 bpm then 960 at 240 bpm, and a longer second
// track: 1750 ms.
std::string Song() {
    smf::Track first;
    first.NoteOn(0, 0, 60, 100).NoteOff(960, 0, 60).Tempo(0, 250000).NoteOn(0, 0, 62, 90).End(960);
    smf::Track second;
    second.NoteOn(0, 1, 40, 80).NoteOff(2400, 1, 40).End();
    return smf::Song(480, {first, second});
}
// 960 ticks at tempo 500000 take 1000 ms; the second track's remaining 1440 ticks run at the last
// tempo, 250000, and take 750 ms.
constexpr uint32_t SONG_MS = 1750;

// Runs from the image to the end of the block, so it includes the title and the final byte.
// Compare a prefix when only the song matters.
std::string ImageBytes() {
    return std::string(reinterpret_cast<const char *>(player.songBlock) + SONG_IMAGE_OFFSET,
                       SongBlockSize() - SONG_IMAGE_OFFSET);
}

// The title is stored with its length in the first byte and the text after it. A null pointer
// means no title, which the tests keep distinct from an empty one.
std::optional<std::string> Title() {
    if (player.titlePtr == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(player.titlePtr) + 1, player.titlePtr[0]);
}

class SongLoader : public PlayerTest {
protected:
    // Loads bytes and checks the result; on a success also the length.
    LoadResult Load(const std::string &bytes, uint32_t *length = nullptr) {
        return LoadSongFile(WriteFile("song", bytes).c_str(), length);
    }
};

} // namespace

TEST_F(SongLoader, ShapesPutTheMidiDataAndTitleIntoTheBlock) {
    const std::string song = Song();
    const std::string title200(200, 't');
    struct Case {
        std::string name;
        std::string file;
        LoadResult result;
        std::optional<std::string> title;
    };
    // Zeros fill up to the next multiple of 128, so the second copy starts at 128 as long as the
    // song is shorter than that. The MThd at offset 0 must win, or the result would be
    // LoadedBehindHeader.
    const std::string twice = song + std::string(128 - song.size() % 128, '\0') + song;
    // In the last case the RIFF size of 12 puts the declared end at 8 + 12 = 20, inside the DISP
    // chunk. The next chunk starts at 12 + 8 + 6 = 26, pad byte included, and the walk still
    // reaches it. Chunk order is free, and a later data or DISP chunk replaces an earlier one.
    const std::vector<Case> cases = {
        {"plain", song, LoadResult::Loaded, std::nullopt},
        {"plain with MThd at 128 too", twice, LoadResult::Loaded, std::nullopt},
        {"headered", smf::Headered(song), LoadResult::LoadedBehindHeader, std::nullopt},
        {"rmid", smf::Rmid(song), LoadResult::Loaded, std::nullopt},
        {"rmid with DISP of size 10", smf::Rmid(song, "abcdef"), LoadResult::Loaded, "abcdef"},
        {"DISP of size 200: 127 bytes", smf::Rmid(song, title200), LoadResult::Loaded, title200.substr(0, 127)},
        {"DISP of size 4: no title", smf::Rmid(song, ""), LoadResult::Loaded, std::nullopt},
        {"DISP below 4: no title",
         smf::Riff("RMID", {{"DISP", "ab", std::nullopt}, {"data", song, std::nullopt}}), LoadResult::Loaded, std::nullopt},
        {"odd chunk and its pad byte skipped",
         smf::Riff("RMID", {{"junk", "odd", std::nullopt}, {"data", song, std::nullopt}}), LoadResult::Loaded, std::nullopt},
        {"last data and DISP chunks win",
         smf::Riff("RMID", {{"data", "MThd-not-this-one", std::nullopt}, {"DISP", smf::DispData("old"), std::nullopt},
                            {"data", song, std::nullopt}, {"DISP", smf::DispData("new"), std::nullopt}}),
         LoadResult::Loaded, "new"},
        {"RIFF size short of the chunks: the walk goes on",
         smf::Riff("RMID", {{"DISP", smf::DispData("x"), std::nullopt}, {"data", song, std::nullopt}}, 12), LoadResult::Loaded,
         "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t length = 0;
        ASSERT_EQ(Load(c.file, &length), c.result);
        EXPECT_EQ(length, SONG_MS);
        const uint32_t titleBytes = c.title ? static_cast<uint32_t>(c.title->size()) : 0;
        // The block is state + image + title + one byte; a plain file's image is all of it.
        const size_t imageLength = c.file.starts_with("MThd") ? c.file.size() : song.size();
        EXPECT_EQ(SongBlockSize(), SONG_IMAGE_OFFSET + imageLength + titleBytes + 1);
        // Only the song's own bytes are compared, as the title and the final byte follow the
        // image. With the doubled file this covers the first copy.
        EXPECT_EQ(ImageBytes().substr(0, song.size()), song);
        EXPECT_EQ(Title(), c.title);
        EXPECT_EQ(player.songPageLocked, 1);
        // Needed before the next case: while a song is held, a load answers AlreadyLoaded.
        FreeSongBlock();
        EXPECT_EQ(GlobalBlocksHeld(), 0u);
    }
}

TEST_F(SongLoader, RejectsWhatItCannotPlayAndHoldsNothing) {
    const std::string song = Song();
    smf::File noTracks;
    noTracks.tracks = {smf::Track().End()};
    noTracks.trackCount = 0;
    smf::File shortHeader;
    shortHeader.tracks = {smf::Track().End()};
    shortHeader.headerLength = 5;
    smf::File missingTrack;
    missingTrack.tracks = {smf::Track().End()};
    missingTrack.trackCount = 2;
    smf::File otherChunk;
    otherChunk.tracks = {smf::Track().End()};
    otherChunk.trackCount = 2;
    // The header counts two tracks, but XTRA stands where the second is due. The real track chunk
    // behind it does not help, since chunks with another id are not skipped.
    otherChunk.trailing = smf::MidiChunk("XTRA", "") + smf::TrackChunk(smf::Track().End());
    smf::File dataFirst;
    dataFirst.tracks = {smf::Track().Raw(smf::Bytes({0, 60, 100})).End()};
    smf::File overstated; // a last chunk may overstate only into the one byte behind the image
    overstated.trackCount = 1;
    // The chunk holds 4 bytes and claims 6, two too many, while a file without a title has a
    // single byte behind its image.
    overstated.trailing = smf::TrackChunk(smf::Track().End(), 6);
    // The 200 data bytes make the file long enough to have something at offset 128, so that place
    // is covered too, and no MThd is there.
    const std::string riffWave = smf::Riff("WAVE", {{"data", std::string(200, 'w'), std::nullopt}});

    struct Case {
        std::string name;
        std::string file;
        LoadResult result;
    };
    // The RIFF size of 18 ends at 8 + 18 = 26, exactly where the data chunk starts, and there the
    // walk stops. The junk size of 0xFFFFFFF8 would lead from 20 back to 12 in 32 bits, the junk
    // chunk itself, so an unchecked walk would never finish. A data size of 100000 fits in a block
    // but not in the file; 0xFFFFFFF0 fails earlier, as the state part added to it passes 32 bits.
    const std::vector<Case> cases = {
        {"empty", "", LoadResult::NotMidi},
        {"text", "hello, this is no song", LoadResult::NotMidi},
        {"135 bytes with MThd at 128 only", std::string(128, 'x') + song.substr(0, 7), LoadResult::NotMidi},
        {"RIFF of another form type", riffWave, LoadResult::NotMidi},
        {"RMID without data", smf::Riff("RMID", {{"DISP", smf::DispData("t"), std::nullopt}}), LoadResult::NotMidi},
        {"RIFF size ends the walk before data",
         smf::Riff("RMID", {{"DISP", smf::DispData("ab"), std::nullopt}, {"data", song, std::nullopt}}, 4 + 8 + 6),
         LoadResult::NotMidi},
        {"chunk size that wraps the offset",
         smf::Riff("RMID", {{"junk", "", 0xFFFFFFF8}, {"data", song, std::nullopt}}), LoadResult::NotMidi},
        {"data chunk larger than the file", smf::Riff("RMID", {{"data", song, 100000}}), LoadResult::NotMidi},
        {"block size beyond 32 bits", smf::Riff("RMID", {{"data", song, 0xFFFFFFF0}}), LoadResult::NoMemory},
        {"header cut short", song.substr(0, 10), LoadResult::NotMidi},
        {"track count 0", noTracks.Build(), LoadResult::NotMidi},
        {"header length 5", shortHeader.Build(), LoadResult::NotMidi},
        {"fewer tracks than counted", missingTrack.Build(), LoadResult::NotMidi},
        {"another chunk among the tracks", otherChunk.Build(), LoadResult::NotMidi},
        {"track chunk past the block", overstated.Build(), LoadResult::NotMidi},
        {"first event without status", dataFirst.Build(), LoadResult::NotMidi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An arbitrary value that a failed load must leave alone.
        uint32_t length = 12345;
        EXPECT_EQ(Load(c.file, &length), c.result);
        EXPECT_EQ(length, 12345u) << "written only on success";
        EXPECT_EQ(player.songHandle, 0);
        EXPECT_EQ(player.songBlock, nullptr);
        EXPECT_EQ(player.titlePtr, nullptr);
        EXPECT_EQ(GlobalBlocksHeld(), 0u);
        // The conventional memory reserved around the allocation has to be given back on failures
        // too.
        EXPECT_EQ(ConventionalBlocksHeld(), 0u);
    }
}

TEST_F(SongLoader, PathsThatAreNoRegularFileFailAtOnce) {
    EXPECT_EQ(LoadSongFile((Scratch() / "absent.mid").c_str(), nullptr), LoadResult::CannotOpen);
    // A directory can be opened for reading on POSIX systems, so a successful open alone does not
    // prove that there is a file to load.
    EXPECT_EQ(LoadSongFile(Scratch().c_str(), nullptr), LoadResult::CannotOpen);
    const std::string fifo = (Scratch() / "fifo").string();
    // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here. A
    // loader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadSongFile(fifo.c_str(), nullptr), LoadResult::CannotOpen); // never waits for a writer
}

TEST_F(SongLoader, ATrackChunkMayOverstateIntoTheBytesBehindTheImage) {
    // The last chunk claims one byte more than the file holds: the byte behind the image.
    smf::File file;
    file.trackCount = 1;
    // One byte of delta and three of note make 4, and the chunk claims 5. The length is 96 *
    // 500000 / 480000 = 100 ms, so the extra byte adds no time.
    file.trailing = smf::TrackChunk(smf::Track().NoteOn(96, 0, 60, 1), 5);
    uint32_t length = 0;
    EXPECT_EQ(Load(file.Build(), &length), LoadResult::Loaded);
    EXPECT_EQ(length, 100u) << "96 ticks at 480 per quarter, ended at the chunk's end";
}

TEST_F(SongLoader, TitleCutShortByTheEndOfTheFileKeepsWhatCame) {
    const std::string song = Song();
    // data first, then a DISP chunk that claims 20 title bytes of which 6 are in the file.
    std::string file = smf::Riff("RMID", {{"data", song, std::nullopt}, {"DISP", smf::DispData("abcdef"), 24}});
    ASSERT_EQ(Load(file), LoadResult::Loaded);
    EXPECT_EQ(Title(), "abcdef");
    // The block is sized from the claimed 20 bytes, while the title's length byte tells how many
    // really arrived.
    EXPECT_EQ(SongBlockSize(), SONG_IMAGE_OFFSET + song.size() + 20 + 1);
}

TEST_F(SongLoader, RefusesWhileASongIsLoadedWithoutTouchingIt) {
    uint32_t length = 0;
    ASSERT_EQ(Load(smf::Rmid(Song(), "kept"), &length), LoadResult::Loaded);
    const HGLOBAL handle = player.songHandle;
    const std::string image = ImageBytes();
    // A successful load sets the position to 0, so an odd value here reveals a refused load that
    // resets it anyway.
    player.songPosition = 777;
    // Created after the first load, so the count covers only what the refused second load does.
    FaultInjection faults;
    uint32_t second = 5;
    EXPECT_EQ(LoadSongFile(WriteFile("other", Song()).c_str(), &second), LoadResult::AlreadyLoaded);
    EXPECT_EQ(faults.Calls(), 0u) << "the file is not even opened";
    EXPECT_EQ(second, 5u);
    EXPECT_EQ(player.songHandle, handle);
    EXPECT_EQ(ImageBytes(), image);
    EXPECT_EQ(Title(), "kept");
    EXPECT_EQ(player.songPosition, 777u);
}

TEST_F(SongLoader, SuccessClearsTheFinishedFlagAndPosition) {
    // Both fields get leftovers of an earlier song, which a new load must not inherit.
    player.songFinished = 1;
    player.songPosition = 4242;
    ASSERT_EQ(Load(Song()), LoadResult::Loaded); // lengthOut may be null
    EXPECT_EQ(player.songFinished, 0);
    EXPECT_EQ(player.songPosition, 0u);
}

TEST_F(SongLoader, AllocationFailuresGiveBackWhatWasAcquired) {
    // The steps are listed in the order they are taken, so each failure leaves more to undo:
    // nothing allocated, then a handle, then a handle and a lock.
    for (const char *operation : {"alloc", "lock", "pageLock"}) {
        SCOPED_TRACE(operation);
        // A new object per round, so that one round's fault does not carry over into the next.
        FaultInjection faults;
        faults.FailOperation(operation);
        EXPECT_EQ(Load(Song()), LoadResult::NoMemory);
        EXPECT_EQ(player.songHandle, 0);
        EXPECT_EQ(player.songBlock, nullptr);
        EXPECT_EQ(player.songPageLocked, 0);
        EXPECT_EQ(GlobalBlocksHeld(), 0u);
        EXPECT_EQ(ConventionalBlocksHeld(), 0u);
    }
    FreeSongBlock(); // with nothing held: does nothing
    EXPECT_EQ(GlobalBlocksHeld(), 0u);
}

TEST_F(SongLoader, ReservationSurroundsTheAllocationAndFollowsTheSettingReadAfresh) {
    // Written before any fault object exists, so the log holds only the loader's own calls.
    const std::string path = WriteFile("song", Song());
    const auto reservedAround = [&](bool expected) {
        FaultInjection faults;
        ASSERT_EQ(LoadSongFile(path.c_str(), nullptr), LoadResult::Loaded);
        // Lets the next round load again. Its calls are logged after those of the load, so they do
        // not disturb the first occurrences looked up below.
        FreeSongBlock();
        const std::vector<std::string> &log = faults.Log();
        // Index of the first call of that name. A name missing from the log gives log.size(),
        // which is behind every real entry.
        const auto at = [&](const char *name) { return std::find(log.begin(), log.end(), name) - log.begin(); };
        // Searching from the back gives one more than the index of the last dosFree, or 0 if there
        // was none.
        const auto lastDosFree = log.rend() - std::find(log.rbegin(), log.rend(), "dosFree");
        EXPECT_LT(at("readProfile"), at("alloc"));
        if (expected) {
            EXPECT_LT(at("dosAlloc"), at("alloc"));
            EXPECT_GT(at("dosFree"), at("pageLock")) << "released only after the page lock";
            // The search starts at the allocation because the file was already read before it, to
            // recognise its format and find its chunks.
            const auto readAfterAlloc = std::find(log.begin() + at("alloc"), log.end(), "read") - log.begin();
            EXPECT_LT(lastDosFree, readAfterAlloc) << "released before the data is read";
        } else {
            EXPECT_EQ(std::count(log.begin(), log.end(), "dosAlloc"), 0);
        }
        EXPECT_EQ(ConventionalBlocksHeld(), 0u);
    };
    reservedAround(true); // key absent: default on
    // Section and key are in another case than in the profile below, and both must be found. 0
    // switches the reservation off.
    WriteProfile("[vudozaruvsetup]\navoiddosmem=0\n");
    reservedAround(false);
    WriteProfile("[VudOzaruvSetup]\nAvoidDOSmem=2\n");
    // Any cached setting would still be off here. The value 2 shows that a number other than 1
    // also switches it on.
    reservedAround(true);
}

namespace {
// The replacement function below captures nothing, so the list and the real backend have to be
// reachable from outside the test body.
std::vector<uint16_t> freedSelectors;
const GlobalMemoryBackend *realMemory = nullptr;
} // namespace

TEST_F(SongLoader, ReservationChainLinksEachBlockToThePreviousAndFreesNewestFirst) {
    realMemory = &RealGlobalMemory();
    // A copy of the real backend with one function replaced. The replacement notes the selector
    // and passes the call on, so the memory is really released and the held counts stay right.
    GlobalMemoryBackend recording = RealGlobalMemory();
    recording.dosFree = [](uint16_t selector) -> uint16_t {
        freedSelectors.push_back(selector);
        return realMemory->dosFree(selector);
    };
    SetGlobalMemoryBackend(&recording);
    SetConventionalPoolSize(3 * 1048576);

    const uint16_t head = ReserveConventionalMemory();
    // The first two bytes of each reserved block hold the selector of the block reserved before
    // it, low byte first. 0 marks the oldest block, so the chain needs no storage of its own.
    const auto link = [](uint16_t selector) {
        const auto *p = static_cast<const uint8_t *>(SelectorToPointer(selector));
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    };
    // 0 would mean that nothing was reserved, and then there is no block whose link could be read.
    ASSERT_NE(head, 0);
    EXPECT_EQ(ConventionalBlocksHeld(), 3u) << "three 1 MiB blocks, then every size refused";
    const uint16_t second = link(head);
    ASSERT_NE(second, 0);
    const uint16_t first = link(second);
    ASSERT_NE(first, 0);
    EXPECT_EQ(link(first), 0);
    ReleaseConventionalMemory(head);
    // Since the link lies inside the block, it must be read before that block is freed; afterwards
    // the rest of the chain could not be found.
    EXPECT_EQ(freedSelectors, (std::vector<uint16_t>{head, second, first}));
    ReleaseConventionalMemory(0);
    EXPECT_EQ(freedSelectors.size(), 3u);

    // Requests are halved down to 1024, which fits. The next 1024 is refused with 512 left, so the
    // size drops to 512, which fits as well: two blocks.
    SetConventionalPoolSize(1536); // 1024 + 512: only a refusal halves the size
    freedSelectors.clear();
    ReleaseConventionalMemory(ReserveConventionalMemory());
    EXPECT_EQ(freedSelectors.size(), 2u);
    // The pool size and the backend were changed by this test, and both are put back before the
    // local backend goes out of scope.
    SetConventionalPoolSize(DEFAULT_CONVENTIONAL_POOL);
    SetGlobalMemoryBackend(nullptr);
}
