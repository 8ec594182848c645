"""The song the library holds: opening, transport, mutes, volumes, status."""
import ctypes
import enum
import os
import threading
from dataclasses import dataclass
from typing import List

from ._engine import song_refusal
from ._errors import ReredError, SongAlreadyOpen
from ._library import library

SYNTH_DEVICE = 0x7FFF  # the synthesizer, paced by the library's 10 ms timer
SYNTH_HOSTED_DEVICE = 0x7FFE  # the synthesizer, stepped by the caller (see render)
CHANNELS = 16
ALREADY_OPEN = -4  # SQPOPEN's RERED_ALREADY_OPEN


class Kind(enum.Enum):
    MIDI = 0  # a MIDI file, loaded by the library itself
    MEDIA = 1  # not MIDI: opened by the media player the library falls back to
    HEADERED = 2  # MIDI data behind a 128-byte header, loaded by the library itself


@dataclass
class Status:
    playing: bool
    channel_levels: List[int]  # 16 channels, 0..127
    overall_levels: List[int]  # left, right
    channel_volumes: List[int]  # 16 channels, 0..127


class _OneSong:
    """The library holds one song per process: who holds it now."""

    def __init__(self):
        self._lock = threading.Lock()
        self._holder = None

    def take(self, who: str):
        with self._lock:
            if self._holder is not None:
                raise SongAlreadyOpen(
                    f"cannot open {who}: {self._holder} is still open, and the library holds one song at a "
                    "time per process; close it first, or render in another process (rered.batch does)")
            self._holder = who

    def give_back(self):
        with self._lock:
            self._holder = None


one_song = _OneSong()


def check(function: str, code: int, subject: str = None) -> int:
    if code < 0:
        raise ReredError.from_code(function, code, subject)
    return code


def _channel(channel: int) -> int:
    if not 0 <= channel < CHANNELS:
        raise ValueError(f"channel {channel} is not 0..15")
    return channel


def decode_text(raw: bytes) -> str:
    # Song files carry no encoding: UTF-8 when the bytes are that, else the usual Windows code page.
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", errors="replace")


def open_song_file(path) -> tuple:
    """SQPOPEN: (kind, length in ms); raises with why the file was refused, in rered's words."""
    length = ctypes.c_uint32(0)
    result = library().SQPOPEN(os.fsencode(path), ctypes.byref(length))
    if result < 0:
        error = SongAlreadyOpen if result == ALREADY_OPEN else ReredError
        raise error(f"{os.fspath(path)}: {song_refusal(result, path)} (SQPOPEN returned {result})", "SQPOPEN", result)
    return Kind(result), length.value


def song_title() -> str:
    buffer = ctypes.create_string_buffer(257)  # a title is at most 255 bytes
    count = library().SQPGETSEQNAME(buffer, len(buffer))
    # Some files end the title's text with a NUL of their own; the title stops there.
    return decode_text(buffer.raw[:count].split(b"\0", 1)[0])


class Song:
    """The open song. Use as a context manager (rered.open); closing it frees the library for
    the next song."""

    def __init__(self, path):
        self.path = os.fspath(path)
        one_song.take(repr(self.path))
        try:
            self.kind, self.length_ms = open_song_file(path)
        except BaseException:
            one_song.give_back()
            raise
        self._open = True

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "open" if self._open else "closed"
        return f"<rered.Song {self.path!r} {self.kind.name} {self.length_ms} ms {state}>"

    def close(self):
        """Stops the song if it plays and frees it; closing twice does nothing."""
        if not self._open:
            return
        self._open = False
        try:
            check("SQPCLOSE", library().SQPCLOSE(), self.path)
        finally:
            one_song.give_back()

    def _lib(self):
        if not self._open:
            raise ValueError(f"{self.path!r} is closed")
        return library()

    @property
    def title(self) -> str:
        self._lib()
        return song_title()

    @property
    def tempo(self) -> int:
        """Beats per minute now."""
        return check("SQPGETTEMPO", self._lib().SQPGETTEMPO(), self.path)

    @tempo.setter
    def tempo(self, bpm: int):
        if not 0 < bpm <= 0xFFFF:
            raise ValueError(f"tempo {bpm} is not 1..65535 beats per minute")
        self._lib().SQPSETTEMPO(bpm)

    @property
    def position_ms(self) -> int:
        return self._lib().SQPGETPLAYINGTIME()

    def play(self, device: int = SYNTH_DEVICE, send_resets: bool = True):
        """Plays in the background on a MIDI port number or SYNTH_DEVICE, from the position."""
        check("SQPPLAYSTART", self._lib().SQPPLAYSTART(device, int(send_resets)), self.path)

    def stop(self):
        check("SQPPLAYSTOP", self._lib().SQPPLAYSTOP(), self.path)

    def locate(self, ms: int, chase: bool = False, device: int = SYNTH_DEVICE):
        """Moves to ms and stays stopped; with chase, sends everything but notes on the way to
        device, so controllers and programs stand as they would there."""
        if not 0 <= ms <= 0xFFFFFFFF:
            raise ValueError(f"position {ms} ms is out of range")
        check("SQPLOCATE", self._lib().SQPLOCATE(ms, int(chase), device), self.path)

    def quick_play(self, on: bool = True) -> bool:
        """Sets quick play; returns whether it was on."""
        return self._lib().SQPQUICKPLAY(int(on)) != 0

    def mute(self, channel: int, muted: bool = True):
        self._lib().SQPTRACKAVCTIVE(_channel(channel), int(not muted))

    def set_volume(self, channel: int, volume: int, device: int = SYNTH_DEVICE):
        """A channel's volume, 0..127, sent now (to device when the song does not play)."""
        if not 0 <= volume <= 127:
            raise ValueError(f"volume {volume} is not 0..127")
        check("SQPSETMIDIVOLUME", self._lib().SQPSETMIDIVOLUME(_channel(channel), volume, device), self.path)

    @property
    def master_volume(self) -> int:
        """0..127; like mutes, the library keeps it for the next song of this process."""
        return self._lib().SQPGETMASTERVOLUME()

    @master_volume.setter
    def master_volume(self, volume: int):
        if not 0 <= volume <= 127:
            raise ValueError(f"volume {volume} is not 0..127")
        self._lib().SQPSETMASTERVOLUME(volume)

    def status(self) -> Status:
        levels = (ctypes.c_uint8 * CHANNELS)()
        overall = (ctypes.c_uint8 * 2)()
        volumes = (ctypes.c_uint8 * CHANNELS)()
        playing = self._lib().SQPGETPLAYSTATUS(levels, overall, volumes)
        return Status(playing != 0, list(levels), list(overall), list(volumes))


def open(path) -> Song:  # noqa: A001 - rered.open reads as the verb it is
    """Opens a song file; the library holds one song per process, so close it (or leave the
    with block) before opening the next."""
    return Song(path)
