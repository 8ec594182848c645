// Each test starts from a freshly loaded library: PlayerState at its defaults, its own
// profile folder, and nothing held when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes ZOVAVODU.INI into this test's profile folder.
    void WriteProfile(const std::string &text);
    // A scratch folder of this test, removed afterwards.
    const std::filesystem::path &Scratch() const { return scratch_; }
    // Writes bytes to a file in the scratch folder and returns its path.
    std::string WriteFile(const std::string &name, const std::string &bytes);

private:
    std::filesystem::path scratch_;
};

// Path of a file of the shared corpus; empty when the corpus is not beside the project.
std::string CorpusPath(const std::string &relative);
bool CorpusAvailable();
