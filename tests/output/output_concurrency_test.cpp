// The senders run on the timer's thread while host calls change masks, volumes and send
// themselves: under the one lock nothing may race, and the driver's log sees every byte.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "state/player_state.h"
#include <rered/rered.h>
#include <rered/rered_driver.h>
#include "output/channel_senders.h"
#include "output/device_messages.h"
#include "output/output_binding.h"
#include "tests/support/player_fixture.h"
#include "tests/support/recording_driver_control.h"

namespace {

using OutputConcurrencyTest = PlayerTest;

TEST_F(OutputConcurrencyTest, TimerThreadSendsWhileTheHostChangesMasksAndSends) {
    RecordingDriver driver;
    {
        std::lock_guard<std::mutex> guard(PlayerLock());
        ASSERT_EQ(OpenOutput(SYNTH_DEVICE), OpenResult::Opened);
        player.timerId = 1; // as while playing: host sends use this output
        player.playDevice = SYNTH_DEVICE;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> timerSteps{0};
    std::thread timer([&] {
        const uint8_t sysEx[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Like the timer callback: never wait for a host call, skip the step instead.
            std::unique_lock<std::mutex> guard(PlayerLock(), std::try_to_lock);
            if (!guard.owns_lock() || player.sendBusy != 0) continue;
            const auto channel = static_cast<uint16_t>(timerSteps % 16);
            SendNoteOn(channel, 60, 100, SEND_NORMAL);
            SendControlFiltered(channel, 7, 90, SEND_NORMAL);
            SendNoteOff(channel, 60, 0, SEND_NORMAL);
            SendSysEx(sysEx, sizeof sysEx, SEND_NORMAL);
            ++timerSteps;
        }
    });
    const uint8_t hostBytes[] = {0xC0, 0x05};
    for (int i = 0; i < 300; ++i) {
        SQPTRACKAVCTIVE(static_cast<int16_t>(i % 16), static_cast<int16_t>(i % 2));
        MIDISENDVOLUMEISAUTO(static_cast<int16_t>(i % 16), static_cast<int16_t>(i % 3));
        SQPSETMASTERVOLUME(static_cast<int16_t>(i % 128));
        EXPECT_EQ(SQPSENDMIDIDATA(hostBytes, sizeof hostBytes, 0), 0);
        if (i % 50 == 0) {
            EXPECT_FALSE(driver.Calls().empty()); // the log is read while the timer thread sends
        }
    }
    while (timerSteps.load() < 50) std::this_thread::yield();
    stop = true;
    timer.join();
    {
        std::lock_guard<std::mutex> guard(PlayerLock());
        player.timerId = 0;
        CloseOutput();
    }
    const std::vector<DriverCall> calls = driver.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, RERED_DRIVER_CLOSE_ENTRY);
    size_t hostSends = 0;
    for (const DriverCall &call : calls) {
        if (call.bytes == std::vector<uint8_t>{0xC0, 0x05}) ++hostSends;
    }
    EXPECT_EQ(hostSends, 300u);
}

} // namespace
