#include "platform/midi/midi_out.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/midi/jack_cycles.h"
#include "platform/midi/midi_stream.h"
#include "platform/sound_system/sound_system.h"

namespace {

// Problems are reported by result codes; RtMidi would otherwise print or throw.
void IgnoreError(RtMidiError::Type, const std::string &, void *failed) {
    if (failed != nullptr) *static_cast<bool *>(failed) = true;
}

// RtMidi prints before it throws when it cannot reach a MIDI system, so each system is asked
// quietly first and left alone when it does not answer.
bool Reachable(RtMidi::Api api) {
    if (api == RtMidi::LINUX_ALSA) {
        const QuietAlsaHere quiet;
        snd_seq_t *sequencer = nullptr;
        if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) != 0) return false;
        snd_seq_close(sequencer);
        return true;
    }
    return JackServerAnswers();
}

// The device-id order: every ALSA port, then every JACK port, each in its API's order.
const RtMidi::Api portApis[] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

struct PortAddress {
    RtMidi::Api api;
    unsigned index;
    std::string name;
};

bool Compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api compiled : apis) {
        if (compiled == api) return true;
    }
    return false;
}

// One client of ours on one MIDI system; an open port keeps the client that listed it.
struct Port {
    RtMidi::Api api = RtMidi::UNSPECIFIED;
    std::unique_ptr<RtMidiOut> client;
    MidiStream stream;
    bool failed = false;
};

std::unique_ptr<Port> MakeClient(RtMidi::Api api) {
    auto port = std::make_unique<Port>();
    port->api = api;
    const QuietAlsaHere quiet;
    try {
        port->client = std::make_unique<RtMidiOut>(api, JackClientName("RERED"));
        port->client->setErrorCallback(IgnoreError, &port->failed);
        return port;
    } catch (const std::exception &) {
        return nullptr;
    }
}

struct Enumeration {
    std::vector<PortAddress> ports;
    std::vector<std::unique_ptr<Port>> clients; // one per reachable system, in id order
};

// A JACK server takes a new connection into its graph at the start of a later cycle; until
// then what is sent goes nowhere. Closing drops whatever the port has not sent yet.
constexpr unsigned jackSettleCycles = 2;
constexpr std::chrono::milliseconds jackSettleLimit{5000};

void SettleJack(const Port &port) {
    if (port.api == RtMidi::UNIX_JACK) WaitForJackCycles(JackClientName("RERED-watch"), jackSettleCycles, jackSettleLimit);
}

// A system that cannot be reached (no sequencer device, no JACK server) has no ports; it never
// hides the ports of the others.
Enumeration Enumerate() {
    Enumeration found;
    for (RtMidi::Api api : portApis) {
        if (!Compiled(api) || !Reachable(api)) continue;
        std::unique_ptr<Port> client = MakeClient(api);
        if (client == nullptr) continue;
        const QuietAlsaHere quiet;
        try {
            const unsigned count = client->client->getPortCount();
            for (unsigned i = 0; i < count && !client->failed; ++i) {
                found.ports.push_back({api, i, client->client->getPortName(i)});
            }
        } catch (const std::exception &) {
        }
        found.clients.push_back(std::move(client));
    }
    return found;
}

std::mutex portsLock;
std::vector<std::unique_ptr<Port>> ports; // handle h is slot h - 1

Port *Find(HMIDIOUT handle) {
    if (handle == 0 || handle > ports.size()) return nullptr;
    return ports[handle - 1].get();
}

void Send(Port &port, const uint8_t *bytes, size_t count) {
    const QuietAlsaHere quiet;
    port.stream.Feed(bytes, count, [&port](const uint8_t *message, size_t size) {
        try {
            port.client->sendMessage(message, size);
        } catch (const std::exception &) {
        }
    });
}

MMRESULT RealOpen(HMIDIOUT *handle, uint16_t deviceId, uint32_t, uint32_t, uint32_t) {
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    *handle = 0;
    Enumeration known = Enumerate();
    const size_t index = deviceId == MIDI_MAPPER ? 0 : deviceId;
    if (index >= known.ports.size()) return MMSYSERR_BADDEVICEID;
    std::unique_ptr<Port> port;
    for (auto &client : known.clients) {
        if (client->api == known.ports[index].api) port = std::move(client);
    }
    if (port == nullptr) return MMSYSERR_ERROR;
    const QuietAlsaHere quiet;
    try {
        port->client->openPort(known.ports[index].index, "out");
    } catch (const std::exception &) {
        return MMSYSERR_ERROR;
    }
    if (port->failed || !port->client->isPortOpen()) return MMSYSERR_ERROR;
    SettleJack(*port);
    std::lock_guard<std::mutex> guard(portsLock);
    for (size_t slot = 0; slot < ports.size(); ++slot) {
        if (ports[slot] == nullptr) {
            ports[slot] = std::move(port);
            *handle = static_cast<HMIDIOUT>(slot + 1);
            return MMSYSERR_NOERROR;
        }
    }
    if (ports.size() >= 0xFFFF) return MMSYSERR_NOMEM;
    ports.push_back(std::move(port));
    *handle = static_cast<HMIDIOUT>(ports.size());
    return MMSYSERR_NOERROR;
}

MMRESULT RealClose(HMIDIOUT handle) {
    std::unique_ptr<Port> port;
    {
        std::lock_guard<std::mutex> guard(portsLock);
        if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
        port = std::move(ports[handle - 1]);
    }
    SettleJack(*port); // RtMidi's own wait for the last cycle gives up after a second
    const QuietAlsaHere quiet;
    try {
        port->client->closePort();
    } catch (const std::exception &) {
    }
    return MMSYSERR_NOERROR;
}

MMRESULT RealPrepare(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(portsLock);
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    header->dwFlags |= MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT RealUnprepare(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(portsLock);
    if (Find(handle) == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT RealShortMsg(HMIDIOUT handle, uint32_t packed) {
    std::lock_guard<std::mutex> guard(portsLock);
    Port *port = Find(handle);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    const uint8_t bytes[3] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16)};
    // The first byte says how many follow; a data byte there runs on the port's last status.
    const bool hasStatus = IsStatus(bytes[0]);
    const uint8_t status = hasStatus ? bytes[0] : port->stream.RunningStatus();
    if (status == 0 || status == SYSTEM_EXCLUSIVE || status == END_OF_EXCLUSIVE) return MMSYSERR_NOERROR;
    const size_t count = static_cast<size_t>(DataBytesAfter(status)) + (hasStatus ? 1 : 0);
    port->stream.DropPartial();
    Send(*port, bytes, count);
    return MMSYSERR_NOERROR;
}

MMRESULT RealLongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(portsLock);
    Port *port = Find(handle);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    header->dwFlags &= ~MHDR_DONE;
    Send(*port, MidiHeaderData(header), header->dwBufferLength);
    header->dwFlags |= MHDR_DONE; // the bytes have been handed on whole
    return MMSYSERR_NOERROR;
}

std::vector<std::string> RealPortNames() {
    std::vector<std::string> names;
    for (PortAddress &port : Enumerate().ports) names.push_back(std::move(port.name));
    return names;
}

const MidiOutBackend realBackend{RealOpen,      RealClose,   RealPrepare,  RealUnprepare,
                                 RealShortMsg,  RealLongMsg, RealPortNames};
std::atomic<const MidiOutBackend *> current{&realBackend};

} // namespace

const MidiOutBackend &RealMidiOut() { return realBackend; }

const MidiOutBackend *SetMidiOutBackend(const MidiOutBackend *backend) {
    return current.exchange(backend != nullptr ? backend : &realBackend);
}

size_t MidiPortsOpen() {
    std::lock_guard<std::mutex> guard(portsLock);
    size_t open = 0;
    for (const auto &port : ports) open += port != nullptr ? 1 : 0;
    return open;
}

MMRESULT midiOutOpen(HMIDIOUT *handle, uint16_t deviceId, uint32_t callback, uint32_t instance, uint32_t flags) {
    return current.load()->open(handle, deviceId, callback, instance, flags);
}
MMRESULT midiOutClose(HMIDIOUT handle) { return current.load()->close(handle); }
MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return current.load()->prepareHeader(handle, header, size);
}
MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return current.load()->unprepareHeader(handle, header, size);
}
MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t packed) { return current.load()->shortMsg(handle, packed); }
MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    return current.load()->longMsg(handle, header, size);
}
std::vector<std::string> MidiOutPortNames() { return current.load()->portNames(); }
