/*
 * Answers MIDI output calls from memory: the backend functions share one State behind one mutex,
 * and the RecordingMidiOut methods set its answers or read its log. Apart from PortNames, each
 * backend function logs its call before checking arguments, so rejected calls show up too. The
 * constructor resets the state before installing the backend, and the destructor withdraws the
 * backend before resetting again. As the state is file-wide, only one RecordingMidiOut should live
 * at a time.
 */
#include "tests/support/recording_midi_out.h"

#include <mutex>

using namespace legacy;

namespace {

// The defaults describe a backend where calls succeed but no port exists; assigning State{} drops
// the log, open handles and set answers together.
struct State {
    uint16_t ports = 0;
    MMRESULT openResult = MMSYSERR_NOERROR;
    MMRESULT prepareResult = MMSYSERR_NOERROR;
    std::deque<MMRESULT> unprepareResults;
    bool longMarksDone = true;
    std::vector<MidiOutCall> calls;
    std::vector<HMIDIOUT> open;
    // Counts up without reuse, 0x100 then 0x101, so a closed handle stays invalid and none of the
    // first ones equals the 0 of a failed open.
    HMIDIOUT nextHandle = 0x100;
};

std::mutex lock;
State state;

// The caller must already hold the lock; std::mutex is not recursive, so taking it here would
// hang.
bool IsOpen(HMIDIOUT handle) {
    for (HMIDIOUT h : state.open) {
        if (h == handle) return true;
    }
    return false;
}

MMRESULT Open(HMIDIOUT *handle, uint16_t deviceId, uint32_t, uint32_t, uint32_t) {
    std::lock_guard<std::mutex> guard(lock);
    // Logs the id as requested, so a mapper open shows MIDI_MAPPER and not port 0.
    state.calls.push_back({"open", 0, deviceId, 0, {}});
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    *handle = 0;
    if (state.openResult != MMSYSERR_NOERROR) return state.openResult;
    // The mapper stands for port 0. With 2 ports, ids 0 and 1 and the mapper open while 2 is
    // refused; with 0 ports even the mapper is refused. A port may be opened repeatedly, each time
    // with a new handle.
    const uint16_t index = deviceId == MIDI_MAPPER ? 0 : deviceId;
    if (index >= state.ports) return MMSYSERR_BADDEVICEID;
    *handle = state.nextHandle++;
    state.open.push_back(*handle);
    return MMSYSERR_NOERROR;
}

MMRESULT Close(HMIDIOUT handle) {
    std::lock_guard<std::mutex> guard(lock);
    state.calls.push_back({"close", handle, 0, 0, {}});
    for (auto it = state.open.begin(); it != state.open.end(); ++it) {
        if (*it == handle) {
            // Erasing invalidates the iterator, so the loop must end here. Closing the same handle
            // again finds nothing and gives MMSYSERR_INVALHANDLE.
            state.open.erase(it);
            return MMSYSERR_NOERROR;
        }
    }
    return MMSYSERR_INVALHANDLE;
}

MMRESULT Prepare(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(lock);
    state.calls.push_back({"prepare", handle, 0, 0, {}});
    if (!IsOpen(handle)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    // A set failure leaves the flags alone, so a header not prepared earlier is then turned down
    // by LongMsg as unprepared.
    if (state.prepareResult != MMSYSERR_NOERROR) return state.prepareResult;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(lock);
    state.calls.push_back({"unprepare", handle, 0, 0, {}});
    if (!IsOpen(handle)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    // Only calls with an open handle and a valid header use up an answer. With
    // {MIDIERR_STILLPLAYING, 0} the first such call fails and keeps MHDR_PREPARED, and the second
    // clears it.
    if (!state.unprepareResults.empty()) {
        const MMRESULT result = state.unprepareResults.front();
        state.unprepareResults.pop_front();
        if (result != MMSYSERR_NOERROR) return result;
    }
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT ShortMsg(HMIDIOUT handle, uint32_t packed) {
    std::lock_guard<std::mutex> guard(lock);
    state.calls.push_back({"short", handle, 0, packed, {}});
    return IsOpen(handle) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT LongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(lock);
    MidiOutCall call{"long", handle, 0, 0, {}};
    // The bytes are copied before the checks, so the log keeps them for refused sends and after
    // the caller reuses its buffer. A null or undersized header is logged with no bytes.
    if (header != nullptr && size >= sizeof(MIDIHDR)) {
        const uint8_t *data = MidiHeaderData(header);
        call.bytes.assign(data, data + header->dwBufferLength);
    }
    state.calls.push_back(std::move(call));
    if (!IsOpen(handle)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    // Clears a flag left from an earlier send; with longMarksDone off the buffer then looks as if
    // it were still playing.
    header->dwFlags &= ~MHDR_DONE;
    if (state.longMarksDone) header->dwFlags |= MHDR_DONE;
    return MMSYSERR_NOERROR;
}

std::vector<std::string> PortNames() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < state.ports; ++i) names.push_back("recording port " + std::to_string(i));
    return names;
}

const MidiOutBackend recordingBackend{Open, Close, Prepare, Unprepare, ShortMsg, LongMsg, PortNames};

} // namespace

RecordingMidiOut::RecordingMidiOut(uint16_t ports) {
    {
        std::lock_guard<std::mutex> guard(lock);
        state = State{};
        state.ports = ports;
    }
    SetMidiOutBackend(&recordingBackend);
}

RecordingMidiOut::~RecordingMidiOut() {
    SetMidiOutBackend(nullptr);
    std::lock_guard<std::mutex> guard(lock);
    state = State{};
}

void RecordingMidiOut::SetOpenResult(MMRESULT result) {
    std::lock_guard<std::mutex> guard(lock);
    state.openResult = result;
}

void RecordingMidiOut::SetPrepareResult(MMRESULT result) {
    std::lock_guard<std::mutex> guard(lock);
    state.prepareResult = result;
}

void RecordingMidiOut::SetUnprepareResults(std::deque<MMRESULT> results) {
    std::lock_guard<std::mutex> guard(lock);
    state.unprepareResults = std::move(results);
}

void RecordingMidiOut::SetLongMarksDone(bool marks) {
    std::lock_guard<std::mutex> guard(lock);
    state.longMarksDone = marks;
}

// Returns a copy made under the lock, so the filters below can walk it unlocked. They must not
// take the lock themselves before calling this.
std::vector<MidiOutCall> RecordingMidiOut::Calls() const {
    std::lock_guard<std::mutex> guard(lock);
    return state.calls;
}

std::vector<std::string> RecordingMidiOut::Ops() const {
    std::vector<std::string> ops;
    for (const MidiOutCall &call : Calls()) ops.push_back(call.op);
    return ops;
}

std::vector<uint32_t> RecordingMidiOut::ShortMessages() const {
    std::vector<uint32_t> packed;
    for (const MidiOutCall &call : Calls()) {
        if (call.op == "short") packed.push_back(call.packed);
    }
    return packed;
}

std::vector<std::vector<uint8_t>> RecordingMidiOut::LongMessages() const {
    std::vector<std::vector<uint8_t>> messages;
    for (const MidiOutCall &call : Calls()) {
        if (call.op == "long") messages.push_back(call.bytes);
    }
    return messages;
}

// Counts handles opened and not yet closed, independent of the log, so it still holds after
// ClearLog.
size_t RecordingMidiOut::OpenHandles() const {
    std::lock_guard<std::mutex> guard(lock);
    return state.open.size();
}

// Drops only the log: set answers, open handles and the handle counter carry on.
void RecordingMidiOut::ClearLog() {
    std::lock_guard<std::mutex> guard(lock);
    state.calls.clear();
}
