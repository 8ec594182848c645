/*
 * Opens and closes the single output, hiding behind player.outputTable whether a MIDI device or
 * the synthesizer driver takes the bytes. The driver's shims have the signatures of the system's
 * MIDI calls, so senders use either without asking which it is. An open picks the table, opens the
 * device and then sets up the long-message block; a close silences the notes first and gives up
 * the block before the device. The handle, the block and the driver's entries all live in player,
 * so a second open without a close would overwrite them.
 */
#include "output/output_binding.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "state/player_state.h"
#include <rered/rered.h>
#include "output/channel_senders.h"
#include "platform/kernel/global_memory.h"
#include "platform/midi/midi_out.h"
#include "output/driver_entry.h"
#include "platform/kernel/conventional_memory.h"

using namespace legacy;

namespace {

// The driver's shims. Each checks that a driver is bound: after a close the table stays bound
// while the driver itself is gone.

void UnloadOutputDriver() {
    FreeLibrary(player.outputDriver);
    // The null entries are what the shims test to see that the driver is gone.
    player.outputDriver = 0;
    player.driverClose = nullptr;
    player.driverSend = nullptr;
}

// Loads the driver and resolves its close and send entries; true when all three entries exist.
template <typename OpenFn>
bool LoadOutputDriver(const char *openName, const char *closeName, const char *sendName, OpenFn &open) {
    const HMODULE16 module = LoadLibrary(RERED_DRIVER_FILE_NAME);
    if (module < FIRST_MODULE_HANDLE) return false;
    player.outputDriver = module;
    open = DriverEntry<OpenFn>(module, openName);
    player.driverClose = DriverEntry<CloseSynthFn>(module, closeName);
    player.driverSend = DriverEntry<SendMidiBytesFn>(module, sendName);
    // A driver lacking one of the three is unloaded at once, so a failed load leaves no entry
    // bound.
    if (open != nullptr && player.driverClose != nullptr && player.driverSend != nullptr) return true;
    UnloadOutputDriver();
    return false;
}

MMRESULT SynthOpen(HMIDIOUT *handle, uint16_t, uint32_t, uint32_t, uint32_t) {
    OpenSynthFn open = nullptr;
    if (!LoadOutputDriver(RERED_DRIVER_OPEN_ENTRY, RERED_DRIVER_CLOSE_ENTRY, RERED_DRIVER_SEND_ENTRY, open)) return MMSYSERR_BADDEVICEID;
    // Anything but 0 from the driver is a refusal, and the module is let go again.
    if (open() != 0) {
        UnloadOutputDriver();
        return MMSYSERR_BADDEVICEID;
    }
    *handle = static_cast<HMIDIOUT>(SYNTH_DEVICE);
    return MMSYSERR_NOERROR;
}

MMRESULT HostedOpen(HMIDIOUT *handle, uint16_t, uint32_t, uint32_t, uint32_t) {
    OpenHostedSynthFn open = nullptr;
    if (!LoadOutputDriver(RERED_DRIVER_HOSTED_OPEN_ENTRY, RERED_DRIVER_HOSTED_CLOSE_ENTRY, RERED_DRIVER_HOSTED_SEND_ENTRY, open)) return MMSYSERR_BADDEVICEID;
    // The values last given to SetMwSpec; they are read only here, so a change takes effect at the
    // next open.
    const MwSpec &values = player.mwSpec;
    if (open(values.first, values.second, values.third, values.fourth) != 0) {
        UnloadOutputDriver();
        return MMSYSERR_BADDEVICEID;
    }
    *handle = static_cast<HMIDIOUT>(SYNTH_HOSTED_DEVICE);
    return MMSYSERR_NOERROR;
}

MMRESULT DriverCloseShim(HMIDIOUT) {
    // The driver's own close has to run while its module is still loaded.
    if (player.driverClose != nullptr) player.driverClose();
    UnloadOutputDriver();
    return MMSYSERR_NOERROR;
}

MMRESULT SendShort(uint32_t packed, uint16_t count) {
    if (player.driverSend == nullptr) return MMSYSERR_INVALHANDLE;
    // The status byte is the lowest and goes first: 0x403C90 with a count of 3 becomes 90 3C 40.
    const uint8_t bytes[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16)};
    return static_cast<MMRESULT>(player.driverSend(bytes, count));
}

// The driver needs a byte count, which the packed value does not carry, so each message length has
// its own table slot. midiOutShortMsg tells the length from the status byte and fills all three.
MMRESULT DriverSend1(HMIDIOUT, uint32_t packed) { return SendShort(packed, 1); }
MMRESULT DriverSend2(HMIDIOUT, uint32_t packed) { return SendShort(packed, 2); }
MMRESULT DriverSend3(HMIDIOUT, uint32_t packed) { return SendShort(packed, 3); }

MMRESULT DriverSendLong(HMIDIOUT, MIDIHDR *header, uint16_t) {
    if (player.driverSend == nullptr || header == nullptr) return MMSYSERR_INVALHANDLE;
    const auto result = static_cast<MMRESULT>(
        player.driverSend(MidiHeaderData(header), static_cast<uint16_t>(header->dwBufferLength)));
    header->dwFlags |= MHDR_DONE; // the driver has taken the bytes when it returns
    return result;
}

const OutputTable midiDeviceTable{midiOutOpen,     midiOutClose,    midiOutPrepareHeader, midiOutUnprepareHeader,
                                  midiOutShortMsg, midiOutShortMsg, midiOutShortMsg,      midiOutLongMsg};
// The driver needs no prepared header; the null slots make the open and the close skip those
// steps.
const OutputTable synthTable{SynthOpen,   DriverCloseShim, nullptr,     nullptr,
                             DriverSend1, DriverSend2,     DriverSend3, DriverSendLong};
const OutputTable hostedTable{HostedOpen,  DriverCloseShim, nullptr,     nullptr,
                              DriverSend1, DriverSend2,     DriverSend3, DriverSendLong};

// Undoes the set-up in reverse order. pageLocked is false only when the page lock itself failed
// and there is none to undo.
void ReleaseLongBlock(bool pageLocked) {
    if (pageLocked) GlobalPageUnlock(player.longBlockHandle);
    GlobalUnlock(player.longBlockHandle);
    player.longHeader = nullptr;
    GlobalFree(player.longBlockHandle);
    player.longBlockHandle = 0;
}

// Steps 6 to 9 of the open: true when the block is allocated, locked, page-locked and prepared.
bool SetUpLongBlock() {
    player.longBlockHandle = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, LONG_BLOCK_BYTES);
    if (player.longBlockHandle == 0) return false;
    player.longHeader = static_cast<MIDIHDR *>(GlobalLock(player.longBlockHandle));
    if (player.longHeader == nullptr) {
        GlobalFree(player.longBlockHandle);
        player.longBlockHandle = 0;
        return false;
    }
    if (GlobalPageLock(player.longBlockHandle) == 0) {
        ReleaseLongBlock(false);
        return false;
    }
    MIDIHDR &header = *player.longHeader;
    header.lpData = sizeof(MIDIHDR); // the buffer right behind the header
    // Prepared at full size; SendChunks later reuses the header with the length of each chunk.
    header.dwBufferLength = LONG_BUFFER_BYTES;
    header.dwBytesRecorded = 0;
    // Clears the sent mark, so the first chunk after an open does not wait for an earlier one.
    header.dwUser = 0;
    header.dwFlags = 0;
    const OutputTable &table = player.outputTable;
    if (table.prepareHeader != nullptr &&
        table.prepareHeader(player.outputHandle, player.longHeader, sizeof(MIDIHDR)) != MMSYSERR_NOERROR) {
        ReleaseLongBlock(true);
        return false;
    }
    return true;
}

} // namespace

OpenResult OpenOutput(int16_t device) {
    // Sounding notes and running status belong to the previous output. A stale status could let
    // the first message go out without its status byte.
    std::memset(player.soundingNotes, 0, sizeof player.soundingNotes);
    player.lastStatusSent = 0;
    player.outputDevice = device;
    if (device == SYNTH_HOSTED_DEVICE) {
        player.outputTable = hostedTable;
    } else if (device == SYNTH_DEVICE) {
        player.outputTable = synthTable;
    } else {
        player.outputTable = midiDeviceTable;
    }
    if (player.outputTable.open(&player.outputHandle, static_cast<uint16_t>(device), 0, 0, 0) != MMSYSERR_NOERROR) {
        player.outputHandle = 0;
        return OpenResult::DeviceRefused;
    }
    // The reservation covers just the block's set-up and is released whether or not that
    // succeeded.
    const uint16_t head = ReserveConventionalMemoryIfSet();
    const bool ready = SetUpLongBlock();
    ReleaseConventionalMemory(head);
    if (ready) return OpenResult::Opened;
    // Closed through the table, not CloseOutput: no note has been sent and the failed set-up has
    // already released its block.
    player.outputTable.close(player.outputHandle);
    player.outputHandle = 0;
    return OpenResult::NoLongBuffer;
}

void CloseOutput() {
    // Silencing needs the open device, so it comes before everything else is taken down.
    for (uint16_t channel = 0; channel < 16; ++channel) {
        SendControlFiltered(channel, 64, 0, SEND_NORMAL); // damper pedal off
        SendControlFiltered(channel, 123, 0, SEND_NORMAL); // all notes off
        for (uint16_t note = 0; note < 128; ++note) {
            // A note still marked after the two controllers gets a note-off of its own.
            if (NoteSounding(channel, note)) SendNoteOff(channel, note, 0, SEND_NORMAL);
        }
    }
    const OutputTable &table = player.outputTable;
    if (table.unprepareHeader != nullptr && player.longHeader != nullptr) {
        for (int attempt = 1; attempt <= UNPREPARE_ATTEMPTS; ++attempt) {
            // The block must not be freed while the device still reads it, hence the retries. Any
            // other answer, even an error, ends them; 200 attempts with 199 pauses take at least
            // about 0.2 s.
            if (table.unprepareHeader(player.outputHandle, player.longHeader, sizeof(MIDIHDR)) != MIDIERR_STILLPLAYING) {
                break;
            }
            if (attempt < UNPREPARE_ATTEMPTS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (player.longBlockHandle != 0) ReleaseLongBlock(true);
    // The slot is null when no output was ever opened.
    if (table.close != nullptr) table.close(player.outputHandle);
    player.outputHandle = 0;
}

void SetMwSpec(uint16_t first, uint16_t second, uint16_t third, uint16_t fourth) {
    player.mwSpec.first = first;
    // The last three values keep only their low byte, so 0x1234 becomes 0x34; the first keeps all
    // 16 bits.
    player.mwSpec.second = static_cast<uint8_t>(second);
    player.mwSpec.third = static_cast<uint8_t>(third);
    player.mwSpec.fourth = static_cast<uint8_t>(fourth);
}
