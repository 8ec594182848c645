/*
 * SetUp resets the player state, then builds a scratch folder and points RERED_CONFIG_DIR at its
 * config subfolder, where WriteProfile puts the profile. TearDown stops and closes playback, then
 * checks for held memory and deletes the folder.
 */
#include "tests/support/player_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "state/player_state.h"
#include <rered/rered.h>
#include "platform/kernel/global_memory.h"

void PlayerTest::SetUp() {
    InitPlayerState();
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    scratch_ = std::filesystem::temp_directory_path() /
               ("rered-test-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(scratch_ / "config");
    ::setenv("RERED_CONFIG_DIR", (scratch_ / "config").c_str(), 1);
}

void PlayerTest::TearDown() {
    SQPPLAYSTOP();
    SQPCLOSE();
    // EXPECT, unlike ASSERT, does not return, so the folder is removed even when a block is still
    // held.
    EXPECT_EQ(GlobalBlocksHeld(), 0u) << "global memory left held";
    EXPECT_EQ(ConventionalBlocksHeld(), 0u) << "conventional memory left held";
    std::filesystem::remove_all(scratch_);
}

void PlayerTest::WriteProfile(const std::string &text) {
    std::ofstream(scratch_ / "config" / "ZOVAVODU.INI", std::ios::binary) << text;
}

std::string PlayerTest::WriteFile(const std::string &name, const std::string &bytes) {
    const std::filesystem::path path = scratch_ / name;
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

std::string CorpusPath(const std::string &relative) {
    return CorpusAvailable() ? std::string(RERED_CORPUS_DIR) + "/" + relative : std::string();
}

bool CorpusAvailable() { return std::filesystem::is_directory(RERED_CORPUS_DIR); }
