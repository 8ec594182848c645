/*
 * Sends long data, the reset messages and the device-wide volume and track requests over the bound
 * output. Both byte senders share a loop that copies the caller's data into the one buffer behind
 * player.longHeader, a chunk at a time, so each chunk must be done before the next is written. A
 * volume change or raw data asked for while nothing plays (player.timerId is 0) opens an output
 * for that one send and closes it again; track and master volume changes are then only recorded or
 * passed to the driver.
 */
#include "output/device_messages.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "state/player_state.h"
#include <rered/rered.h>
#include "output/channel_senders.h"
#include "output/output_binding.h"
#include "platform/midi/midi_out.h"

using namespace legacy;

namespace {

// Bit in the header's dwUser, which the open sets to 0: until the first chunk has gone out there
// is nothing to wait for.
constexpr uint32_t SENT_MARK = 0x1;
constexpr uint16_t MAX_MASTER_VOLUME = 256;

// The device may finish a chunk on a thread of its own.
bool ChunkDone(MIDIHDR &header) {
    return (std::atomic_ref<uint32_t>(header.dwFlags).load(std::memory_order_acquire) & MHDR_DONE) != 0;
}

bool WaitForPreviousChunk(MIDIHDR &header) {
    if ((header.dwUser & SENT_MARK) == 0 || ChunkDone(header)) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CHUNK_DONE_WAIT_MS);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (ChunkDone(header)) return true;
    }
    return false;
}

// The chunk loop of both senders: with leadingF0, the first chunk begins with F0.
void SendChunks(const uint8_t *data, uint32_t count, uint16_t mode, bool leadingF0) {
    // A silent send returns before the end of the function, so running status survives it.
    if (mode == SEND_SILENT) return;
    MIDIHDR *header = player.longHeader;
    // A count of 0 passes even with null data: nothing is sent, not even the F0, but running
    // status is still reset below.
    if (header != nullptr && player.outputTable.sendLong != nullptr && (data != nullptr || count == 0)) {
        uint8_t *buffer = reinterpret_cast<uint8_t *>(header) + sizeof(MIDIHDR);
        while (count != 0) {
            // On a timeout the device may still be reading the buffer, so the rest is dropped
            // rather than written over it.
            if (!WaitForPreviousChunk(*header)) break;
            // dwBufferLength doubles as the fill position. With leadingF0, 1500 bytes go out as F0
            // plus 1023 bytes, then 477.
            header->dwBufferLength = 0;
            header->dwUser |= SENT_MARK;
            if (leadingF0) {
                buffer[header->dwBufferLength++] = 0xF0;
                leadingF0 = false;
            }
            while (count != 0 && header->dwBufferLength < LONG_BUFFER_BYTES) {
                buffer[header->dwBufferLength++] = *data++;
                --count;
            }
            player.outputTable.sendLong(player.outputHandle, header, sizeof(MIDIHDR));
        }
    }
    // System exclusive data ends running status, so the next channel message has to carry its
    // status byte again.
    player.lastStatusSent = 0;
}

// Runs a send on the play's output, or on a temporary one when nothing plays.
template <typename Send> SendResult SendOnOutput(int16_t device, Send send) {
    const bool temporary = player.timerId == 0;
    if (temporary && OpenOutput(device) != OpenResult::Opened) return SendResult::NothingSent;
    ++player.sendBusy;
    send();
    --player.sendBusy;
    if (temporary) CloseOutput();
    // Sent means that an output was there and the send ran; a chunk dropped on a timeout is not
    // reported.
    return SendResult::Sent;
}

} // namespace

void SendSysEx(const uint8_t *data, uint32_t count, uint16_t mode) { SendChunks(data, count, mode, true); }

void SendRawBytes(const uint8_t *data, uint32_t count, uint16_t mode) { SendChunks(data, count, mode, false); }

void SendResetMessages() {
    SendRawBytes(GmSystemOn, sizeof GmSystemOn, SEND_NORMAL);
    SendRawBytes(GsReset, sizeof GsReset, SEND_NORMAL);
    // Comes last: after the resets the device no longer holds the values recorded before them.
    InitChannelMirror();
}

SendResult SetMidiVolume(int16_t channel, int16_t volume, int16_t device) {
    // Nothing could go out: a channel without a status byte, or a value that is no data byte.
    if (channel < 0 || channel > 15 || (volume & 0xFF) > 0x7F) return SendResult::NothingSent;
    // Only the low byte of volume counts: 320 (0x140) goes out as 64, while 200 is refused above.
    return SendOnOutput(device, [&] {
        SendControlChange(static_cast<uint16_t>(channel), CONTROLLER_VOLUME, static_cast<uint16_t>(volume),
                          SEND_NORMAL);
    });
}

SendResult SendMidiData(const uint8_t *data, uint16_t length, int16_t device) {
    if (data == nullptr && length != 0) return SendResult::NothingSent;
    return SendOnOutput(device, [&] { SendRawBytes(data, length, SEND_NORMAL); });
}

void SetTrackActive(int16_t channel, int16_t enable) {
    ++player.sendBusy;
    SetChannelEnabled(static_cast<uint16_t>(channel), static_cast<uint16_t>(enable));
    // Controller 120 is all sound off; it is sent on enabling as well as on disabling, but only
    // during a play.
    if (player.timerId != 0) SendControlChange(static_cast<uint16_t>(channel), 120, 0, SEND_NORMAL);
    --player.sendBusy;
}

void SetMasterVolume(int16_t volume) {
    uint8_t v = static_cast<uint8_t>(volume);
    if (v > 127) v = 127; // the scale and the message's value bytes end at 127
    // Stretches 0..127 to 0..256 by skipping one step in the middle: 63 gives 126, 64 gives 130,
    // 127 gives 256.
    player.masterVolume = static_cast<uint16_t>((v < 64 ? v : v + 1) * 2);
    if (player.playDevice == SYNTH_DEVICE && player.setMasterVolume != nullptr) {
        player.setMasterVolume(player.masterVolume);
        return;
    }
    // Stored even when nothing plays; only the send below depends on a running play.
    player.masterVolumeMessage[5] = v;
    player.masterVolumeMessage[6] = v;
    ++player.sendBusy;
    if (player.timerId != 0) {
        SendRawBytes(player.masterVolumeMessage, sizeof player.masterVolumeMessage, SEND_NORMAL);
    }
    --player.sendBusy;
}

int16_t GetMasterVolume() {
    if (player.playDevice == SYNTH_DEVICE && player.setMasterVolume != nullptr && player.getMasterVolume != nullptr) {
        const uint16_t reported = player.getMasterVolume();
        // The cap keeps the result within 127, since 256 / 2 is 128 and the step below takes off
        // one.
        player.masterVolume = reported > MAX_MASTER_VOLUME ? MAX_MASTER_VOLUME : reported;
    }
    // Undoes the scale of SetMasterVolume: 202 gives 101, then 100; 126 gives 63 and stays.
    auto v = static_cast<uint8_t>(player.masterVolume / 2);
    if (v >= 65) --v;
    return v;
}
