// The real-time output opened over and over while a JACK server is started and stopped under
// it, from the very first open on: every open and close returns, the process is never taken
// down, and nothing is printed but what PortAudio itself writes about absent sound cards.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/audio/audio_output.h"
#include "platform/audio/linux/jack_audio_stream.h"
#include "tests/support/jack_midi_receiver.h"
#include "tests/support/returns_within.h"

namespace {

using namespace std::chrono_literals;

void Silence(void *, float *interleaved, size_t frames) {
    for (size_t i = 0; i < frames * 2; ++i) interleaved[i] = 0.0f;
}

TEST(AudioServerCycle, OpensWhileTheServerStopsAndStartsAllReturn) {
    auto server = std::make_unique<JackTestServer>();
    if (!server->Running()) GTEST_SKIP() << "no JACK server: " << server->Why();
    ::testing::internal::CaptureStderr();
    std::atomic<bool> done{false};
    std::atomic<int> opens{0};
    std::atomic<int> onTheServer{0};
    std::thread opener([&] {
        while (!done.load()) {
            ReturnsWithin(15s, "opening and closing the real-time output", [&] {
                std::unique_ptr<AudioOutput> output = OpenAudioOutput(48000, 256, false);
                if (output == nullptr) return;
                if (dynamic_cast<JackAudioStream *>(output.get()) != nullptr) ++onTheServer;
                output->Start(Silence, nullptr);
                std::this_thread::sleep_for(20ms);
            });
            ++opens;
        }
    });
    for (int cycle = 0; cycle < 6; ++cycle) {
        // The first server goes while the first client may still be opening.
        std::this_thread::sleep_for(cycle == 0 ? 5ms : 300ms);
        server->Stop(cycle % 2 == 0 ? SIGTERM : SIGKILL);
        std::this_thread::sleep_for(100ms);
        server = std::make_unique<JackTestServer>();
        if (!server->Running()) {
            ADD_FAILURE() << server->Why();
            break;
        }
    }
    std::this_thread::sleep_for(300ms);
    done.store(true);
    opener.join();
    std::istringstream printed(::testing::internal::GetCapturedStderr());
    int portAudioLines = 0;
    int jackDatabaseLines = 0;
    for (std::string line; std::getline(printed, line);) {
        if (line.find("src/hostapi/") != std::string::npos) ++portAudioLines;
        // libjack's metadata database says so itself when a stopping server removes its files
        // under a client that is opening.
        else if (line.find("/dev/shm/jack_db") != std::string::npos) ++jackDatabaseLines;
        else ADD_FAILURE() << "printed: " << line;
    }
    RecordProperty("opens", opens.load());
    RecordProperty("opens_on_the_server", onTheServer.load());
    RecordProperty("portaudio_lines", portAudioLines);
    RecordProperty("jack_database_lines", jackDatabaseLines);
    EXPECT_GT(opens.load(), onTheServer.load()) << "no open came after the first server went";
}

} // namespace
