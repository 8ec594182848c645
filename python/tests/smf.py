"""Small Standard MIDI Files built byte by byte for the tests."""
import struct


def _delta(value: int) -> bytes:
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def song(notes, *, title: str = "", division: int = 480, tempo_us: int = 500000, controllers=()) -> bytes:
    """One track: the title, the tempo, then notes as (channel, key, start_tick, length_ticks),
    played in order of their starts; controllers (channel, number, value) stand at the start."""
    events = [(0, bytes([0xB0 | channel, number, value])) for channel, number, value in controllers]  # (tick, bytes)
    for channel, key, start, length in notes:
        events.append((start, bytes([0x90 | channel, key, 100])))
        events.append((start + length, bytes([0x80 | channel, key, 0])))
    events.sort(key=lambda event: event[0])
    data = bytearray()
    if title:
        data += _delta(0) + b"\xff\x03" + _delta(len(title)) + title.encode("latin-1")
    data += _delta(0) + b"\xff\x51\x03" + tempo_us.to_bytes(3, "big")
    tick = 0
    for at, message in events:
        data += _delta(at - tick) + message
        tick = at
    data += _delta(0) + b"\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, division) + b"MTrk" + struct.pack(">I", len(data)) + data


def tempo_in_second_track(notes, *, tempo_us: int, division: int = 480) -> bytes:
    """Format 1: song(notes) as the first track, and a second track that sets tempo_us at once.
    rered.open's length follows the first track's tempo map alone; the song plays at tempo_us."""
    first = song(notes, division=division)[14:]
    second = b"\x00\xff\x51\x03" + tempo_us.to_bytes(3, "big") + b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 1, 2, division) + first + b"MTrk" + struct.pack(">I", len(second)) + second


def rmid(midi: bytes) -> bytes:
    """A Standard MIDI File wrapped as a RIFF RMID file."""
    data = b"data" + struct.pack("<I", len(midi)) + midi + b"\0" * (len(midi) % 2)
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data
