// Fails each kernel call of an open in turn: every run must give the right code and leave
// nothing held, and a run where nothing fails must load the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state/player_state.h"
#include <rered/rered.h>
#include "platform/kernel/global_memory.h"
#include "tests/support/fault_injection.h"
#include "tests/support/player_fixture.h"
#include "tests/support/smf_builder.h"

namespace {

bool IsRelease(const std::string &operation) {
    return operation == "free" || operation == "unlock" || operation == "pageUnlock" || operation == "dosFree";
}

class SongOpenFaults : public PlayerTest {};

} // namespace

TEST_F(SongOpenFaults, EveryFailingCallGivesItsCodeAndLeavesNothingHeld) {
    smf::Track track;
    track.TrackName(0, "sweep").NoteOn(0, 0, 60, 100).NoteOff(480, 0, 60).End();
    const std::string path = WriteFile("sweep.rmi", smf::Rmid(smf::Song(480, {track}), "title"));

    std::vector<std::string> operations;
    {
        FaultInjection dryRun;
        uint32_t length = 0;
        ASSERT_EQ(SQPOPEN(path.c_str(), &length), RERED_OK);
        EXPECT_EQ(length, 500u);
        operations = dryRun.Log();
        ASSERT_EQ(SQPCLOSE(), RERED_OK);
    }
    const auto alloc = std::find(operations.begin(), operations.end(), "alloc");
    ASSERT_NE(alloc, operations.end());
    // The seek and read of the title come after the data's read; losing them loses only the title.
    // Call numbers count from 1: the call behind the data's read is its index + 2.
    const size_t titleFrom = static_cast<size_t>(std::find(alloc, operations.end(), "read") - operations.begin()) + 2;

    const size_t firstRead = static_cast<size_t>(std::find(operations.begin(), operations.end(), "read") - operations.begin()) + 1;
    size_t swept = 0;
    for (size_t n = 1; n <= operations.size(); ++n) {
        const std::string &operation = operations[n - 1];
        if (IsRelease(operation)) continue; // a refused release is beyond any caller's repair
        SCOPED_TRACE("failing call " + std::to_string(n) + ": " + operation);
        int16_t expected = RERED_OK;
        if (operation == "open") expected = RERED_NOTHING;
        if (operation == "alloc" || operation == "lock" || operation == "pageLock") expected = RERED_NO_MEMORY;
        // The chunk walk's seek past the last chunk only ends the walk, which ends there anyway
        // (it is followed at once by the seek to the data).
        const bool walkEnd = operation == "seek" && n > firstRead && n < operations.size() && operations[n] == "seek";
        if ((operation == "seek" || operation == "read") && n < titleFrom && !walkEnd) expected = RERED_NOT_MIDI;

        FaultInjection faults;
        faults.FailCall(n);
        uint32_t length = 99;
        EXPECT_EQ(SQPOPEN(path.c_str(), &length), expected);
        EXPECT_EQ(ConventionalBlocksHeld(), 0u);
        if (expected == RERED_OK) {
            EXPECT_EQ(length, 500u);
            EXPECT_EQ(SQPCLOSE(), RERED_OK);
        } else {
            EXPECT_EQ(length, 99u);
            EXPECT_EQ(player.songHandle, 0);
            EXPECT_EQ(player.titlePtr, nullptr);
        }
        EXPECT_EQ(GlobalBlocksHeld(), 0u);
        ++swept;
    }
    EXPECT_GT(swept, 10u);
}
