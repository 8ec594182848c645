/*
 * Real files in the temp folder are put through the 16-bit style calls `_lopen`, `_llseek`,
 * `_hread` and `_lclose`. One test walks a ten-byte file by seeking and reading; the other checks
 * that paths which are no regular file give HFILE_ERROR.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/files.h"

using namespace legacy;

namespace {
std::filesystem::path TempPath(const char *name) {
    return std::filesystem::temp_directory_path() / (std::string("rered-files-") + std::to_string(::getpid()) + name);
}
} // namespace

TEST(Files, ReadsSeeksAndReportsShortReads) {
    const auto path = TempPath("data");
    std::ofstream(path, std::ios::binary) << "0123456789";
    const HFILE file = _lopen(path.c_str(), OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(_llseek(file, 0, FILE_END), 10u);
    EXPECT_EQ(_llseek(file, 4, FILE_BEGIN), 4u);
    char buffer[16] = {};
    // Six bytes are left after offset 4, so a request for 16 gives 6; the zeroed buffer supplies
    // the terminator for the next check.
    EXPECT_EQ(_hread(file, buffer, 16), 6u);
    EXPECT_STREQ(buffer, "456789");
    // The unsigned offset is read as signed: 10 - 3 = 7.
    EXPECT_EQ(_llseek(file, static_cast<uint32_t>(-3), FILE_END), 7u);
    // From 7, going back 20 would land before the start.
    EXPECT_EQ(_llseek(file, static_cast<uint32_t>(-20), FILE_CURRENT), FILE_POSITION_ERROR);
    EXPECT_EQ(_lclose(file), 0);
    std::filesystem::remove(path);
}

TEST(Files, RefusesWhatIsNotARegularFileWithoutBlocking) {
    EXPECT_EQ(_lopen(std::filesystem::temp_directory_path().c_str(), OF_READ), HFILE_ERROR);
    const auto fifo = TempPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(_lopen(fifo.c_str(), OF_READ), HFILE_ERROR); // returns at once: no writer is waited for
    std::filesystem::remove(fifo);
    EXPECT_EQ(_lopen("/dev/null", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen("/no/such/file", OF_READ), HFILE_ERROR);
    EXPECT_EQ(_lopen(nullptr, OF_READ), HFILE_ERROR);
}
