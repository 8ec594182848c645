// Every entry point called from another thread while the audio thread renders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/driver/loaded_driver.h"

TEST_F(DriverTest, EntryPointsAreSafeWhileTheAudioThreadRenders) {
    WriteProfile("[VudOzaruvSetup]\nSilentOutput=1\nBufferSize=64\n");
    // Each round opens and closes the driver anew. Apart from open, no result is checked: the test
    // passes by running through.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(driver.open(), 0);
        std::atomic<bool> stop{false};
        std::thread timer([&] { // as the library's 10 ms timer would, only faster
            uint8_t levels[16];
            uint8_t leftRight[32];
            for (int i = 0; !stop.load(); ++i) {
                // The keys stay within 40 to 79, so they are valid data bytes; i = 17 sends 91 39
                // 00.
                const uint8_t note[] = {static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(40 + i % 40),
                                        static_cast<uint8_t>(i % 2 ? 0 : 100)};
                driver.send(note, 3);
                driver.getTrackLevel(levels, leftRight);
                // Runs from 0 to 256, both included.
                driver.setMasterVolume(static_cast<uint16_t>(i % 257));
                (void)driver.getMasterVolume();
                (void)driver.getDriveMargin();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The General MIDI System On message, sent from this thread while the other still calls
        // send, so two callers overlap.
        const uint8_t reset[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
        driver.send(reset, sizeof reset);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The thread must be joined before close, so that none of its calls meets a closing
        // driver.
        stop = true;
        timer.join();
        driver.close();
    }
}
