// The real MIDI ports: the ALSA sequencer through RtMidi, JACK through a client of our own
// (jack_midi_out.h) that never waits for, or calls into, a server that went away.
#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/midi/linux/jack_midi_out.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/midi_stream.h"
#include "platform/sound_system/sound_system.h"

using namespace legacy;

namespace {

// Problems are reported by result codes; RtMidi would otherwise print or throw.
void IgnoreError(RtMidiError::Type, const std::string &, void *failed) {
    if (failed != nullptr) *static_cast<bool *>(failed) = true;
}

bool AlsaCompiled() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api compiled : apis) {
        if (compiled == RtMidi::LINUX_ALSA) return true;
    }
    return false;
}

// RtMidi prints before it throws when it cannot reach the sequencer, so it is asked quietly
// first and left alone when it does not answer.
bool AlsaReachable() {
    const QuietAlsaHere quiet;
    snd_seq_t *sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) != 0) return false;
    snd_seq_close(sequencer);
    return true;
}

// One client of ours on one MIDI system; an open port keeps the client that listed it.
struct Port {
    std::unique_ptr<RtMidiOut> alsa;
    std::unique_ptr<JackMidiOut> jack;
    MidiStream stream;
    bool failed = false;
};

std::unique_ptr<Port> MakeAlsaClient() {
    if (!AlsaCompiled() || !AlsaReachable()) return nullptr;
    auto port = std::make_unique<Port>();
    const QuietAlsaHere quiet;
    try {
        port->alsa = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, JackClientName("RERED"));
        port->alsa->setErrorCallback(IgnoreError, &port->failed);
        return port;
    } catch (const std::exception &) {
        return nullptr;
    }
}

std::unique_ptr<Port> MakeJackClient() {
    if (!JackServerAnswers()) return nullptr;
    auto port = std::make_unique<Port>();
    port->jack = JackMidiOut::Create();
    return port->jack != nullptr ? std::move(port) : nullptr;
}

struct PortAddress {
    Port *client;
    unsigned index; // among the client's ports
    std::string name;
};

// The device-id order: every ALSA port, then every JACK port, each in its system's order. A
// system that cannot be reached (no sequencer device, no JACK server) has no ports; it never
// hides the ports of the other.
struct Enumeration {
    std::vector<PortAddress> ports;
    std::unique_ptr<Port> alsa;
    std::unique_ptr<Port> jack;
};

Enumeration Enumerate() {
    Enumeration found;
    found.alsa = MakeAlsaClient();
    if (found.alsa != nullptr) {
        const QuietAlsaHere quiet;
        try {
            const unsigned count = found.alsa->alsa->getPortCount();
            for (unsigned i = 0; i < count && !found.alsa->failed; ++i) {
                found.ports.push_back({found.alsa.get(), i, found.alsa->alsa->getPortName(i)});
            }
        } catch (const std::exception &) {
        }
    }
    found.jack = MakeJackClient();
    if (found.jack != nullptr) {
        const std::vector<std::string> names = found.jack->jack->Destinations();
        for (unsigned i = 0; i < names.size(); ++i) found.ports.push_back({found.jack.get(), i, names[i]});
    }
    return found;
}

std::mutex portsLock;
std::vector<std::unique_ptr<Port>> ports; // handle h is slot h - 1
uint64_t droppedByClosedPorts = 0;        // under portsLock

Port *Find(HMIDIOUT handle) {
    if (handle == 0 || handle > ports.size()) return nullptr;
    return ports[handle - 1].get();
}

// False when the port could not take all of it.
bool Send(Port &port, const uint8_t *bytes, size_t count) {
    bool whole = true;
    const QuietAlsaHere quiet;
    port.stream.Feed(bytes, count, [&port, &whole](const uint8_t *message, size_t size) {
        if (port.jack != nullptr) {
            whole = port.jack->Send(message, size) && whole;
            return;
        }
        try {
            port.alsa->sendMessage(message, size);
        } catch (const std::exception &) {
            whole = false;
        }
    });
    return whole;
}

bool OpenPort(Enumeration &known, const PortAddress &address) {
    if (address.client == known.jack.get()) return known.jack->jack->Connect(address.name);
    const QuietAlsaHere quiet;
    try {
        known.alsa->alsa->openPort(address.index, "out");
    } catch (const std::exception &) {
        return false;
    }
    return !known.alsa->failed && known.alsa->alsa->isPortOpen();
}

MMRESULT RealOpen(HMIDIOUT *handle, uint16_t deviceId, uint32_t, uint32_t, uint32_t) {
    if (handle == nullptr) return MMSYSERR_INVALPARAM;
    *handle = 0;
    Enumeration known = Enumerate();
    const size_t index = deviceId == MIDI_MAPPER ? 0 : deviceId;
    if (index >= known.ports.size()) return MMSYSERR_BADDEVICEID;
    const PortAddress &address = known.ports[index];
    if (!OpenPort(known, address)) return MMSYSERR_ERROR;
    std::unique_ptr<Port> port = address.client == known.jack.get() ? std::move(known.jack) : std::move(known.alsa);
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
    if (port->jack != nullptr) {
        const uint64_t dropped = port->jack->Dropped();
        port->jack.reset(); // plays out what is queued, within a bound
        std::lock_guard<std::mutex> guard(portsLock);
        droppedByClosedPorts += dropped;
        return MMSYSERR_NOERROR;
    }
    const QuietAlsaHere quiet;
    try {
        port->alsa->closePort();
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
    return Send(*port, bytes, count) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

MMRESULT RealLongMsg(HMIDIOUT handle, MIDIHDR *header, uint16_t size) {
    std::lock_guard<std::mutex> guard(portsLock);
    Port *port = Find(handle);
    if (port == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    header->dwFlags &= ~MHDR_DONE;
    const bool whole = Send(*port, MidiHeaderData(header), header->dwBufferLength);
    header->dwFlags |= MHDR_DONE; // the bytes have been handed on, or dropped
    return whole ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

std::vector<std::string> RealPortNames() {
    std::vector<std::string> names;
    for (PortAddress &port : Enumerate().ports) names.push_back(std::move(port.name));
    return names;
}

const MidiOutBackend realBackend{RealOpen,      RealClose,   RealPrepare,  RealUnprepare,
                                 RealShortMsg,  RealLongMsg, RealPortNames};

} // namespace

const MidiOutBackend &RealMidiOut() { return realBackend; }

size_t MidiPortsOpen() {
    std::lock_guard<std::mutex> guard(portsLock);
    size_t open = 0;
    for (const auto &port : ports) open += port != nullptr ? 1 : 0;
    return open;
}


uint64_t MidiMessagesDropped() {
    std::lock_guard<std::mutex> guard(portsLock);
    uint64_t dropped = droppedByClosedPorts;
    for (const auto &port : ports) {
        if (port != nullptr && port->jack != nullptr) dropped += port->jack->Dropped();
    }
    return dropped;
}
