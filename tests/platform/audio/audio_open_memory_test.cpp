// The real-time output opened and closed many times with no JACK server: the process keeps one
// PortAudio session, so an open costs no memory that stays, and nothing is printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/audio/audio_output.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

void Silence(void *, float *interleaved, size_t frames) {
    for (size_t i = 0; i < frames * 2; ++i) interleaved[i] = 0.0f;
}

void OpenAndClose(int times) {
    for (int i = 0; i < times; ++i) {
        std::unique_ptr<AudioOutput> output = OpenAudioOutput(48000, 256, false);
        ASSERT_NE(output, nullptr);
        ASSERT_TRUE(output->Start(Silence, nullptr));
    }
}

TEST(AudioOpenMemory, FourHundredOpensWithoutAServerLeaveTheMemoryFlatAndPrintNothing) {
    ::setenv("JACK_DEFAULT_SERVER", ("rered-absent-" + std::to_string(::getpid())).c_str(), 1);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    OpenAndClose(20); // what the first opens load stays for the process
    const long settled = ResidentKiB();
    OpenAndClose(380);
    const long grown = ResidentKiB() - settled;
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    RecordProperty("rss_kib_after_20", static_cast<int>(settled));
    RecordProperty("rss_kib_growth_over_380", static_cast<int>(grown));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory aside; LeakSanitizer checks what stays instead.
    EXPECT_LT(grown, 1024) << "KiB";
#endif
}

} // namespace
