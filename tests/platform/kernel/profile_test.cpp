/*
 * INI files are written to a private folder and read back through the integer and text profile
 * calls. The cases cover how names match, how numbers are cut out of text, and when the default is
 * used. A separate test follows the choice of folder through the environment variables.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/kernel/profile.h"

using namespace legacy;

namespace {
// Points RERED_CONFIG_DIR at a fresh folder before each test, which also undoes the unsetenv of
// the folder test.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("rered-profile-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("RERED_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Replaces the whole file; the temporary stream closes at the end of the statement, so the
    // text is on disk before a test reads it.
    void Write(const std::string &text) { std::ofstream(dir_ / "ZOVAVODU.INI") << text; }
    std::filesystem::path dir_;
};
} // namespace

TEST_F(ProfileTest, ReadsValuesTheOldWay) {
    // The same key stands in [Other] with 7, so a reader that ignores sections would not give 12.
    // Blanks, carriage returns and the letters after the digits must be dropped.
    Write("; comment\n[Other]\nAvoidDOSmem=7\n[vudozaruvsetup]\r\n  avoiddosmem = 12abc \r\nEmpty=\nWord=yes\nNeg=-1\n");
    struct Case {
        const char *key;
        int16_t def;
        uint16_t expected;
    } cases[] = {
        {"AvoidDOSmem", 1, 12}, // names case-insensitive, leading digits, section chosen right
        {"Empty", 5, 0},        // present without digits: 0, not the default
        {"Word", 5, 0},
        {"Neg", 5, 0xFFFF},
        {"Missing", 9, 9},
    };
    for (const Case &c : cases) {
        // The result is unsigned, so -1 comes back as 0xFFFF.
        EXPECT_EQ(GetPrivateProfileInt("VudOzaruvSetup", c.key, c.def, "ZOVAVODU.INI"), c.expected) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileInt("Absent", "AvoidDOSmem", 1, "ZOVAVODU.INI"), 1);
    EXPECT_EQ(GetPrivateProfileInt("VudOzaruvSetup", "AvoidDOSmem", 1, "OTHER.INI"), 1);
}

TEST_F(ProfileTest, FolderFallsBackToXdgThenHome) {
    // The variable names the folder itself; the two fallbacks have rered added.
    EXPECT_EQ(ProfileFolder(), dir_.string());
    ::unsetenv("RERED_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(ProfileFolder(), "/x/config/rered");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(ProfileFolder(), "/home/someone/.config/rered");
}

TEST_F(ProfileTest, ReadsTextValuesWithoutSurroundingBlanks) {
    Write("[VudOzaruvSetup]\nSoundFont =  /some where/font.sf2  \r\nEmpty=\n");
    // Inner blanks belong to the value; those around it and the carriage return do not.
    EXPECT_EQ(GetPrivateProfileString("vudozaruvsetup", "soundfont", "d", "ZOVAVODU.INI"), "/some where/font.sf2");
    // A key that is present but empty hides the default.
    EXPECT_EQ(GetPrivateProfileString("VudOzaruvSetup", "Empty", "d", "ZOVAVODU.INI"), "");
    EXPECT_EQ(GetPrivateProfileString("VudOzaruvSetup", "Missing", "d", "ZOVAVODU.INI"), "d");
    // A null default counts as empty text.
    EXPECT_EQ(GetPrivateProfileString("VudOzaruvSetup", "SoundFont", nullptr, "OTHER.INI"), "");
}
