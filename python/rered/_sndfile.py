"""Audio files through libsndfile, reached with ctypes."""
import ctypes
import functools
import os
from ctypes import POINTER, c_char_p, c_float, c_int, c_int64, c_void_p

from ._library import declare

SFM_WRITE = 0x20
SFC_SET_CLIPPING = 0x10C0
SF_TRUE = 1

# format name: (major format | subtype, sample rates it can take or None for any)
FORMATS = {
    "wav": (0x010000 | 0x0002, None),  # WAV, 16-bit PCM
    "flac": (0x170000 | 0x0002, None),  # FLAC, 16-bit
    "ogg": (0x200000 | 0x0060, None),  # Ogg Vorbis
    "opus": (0x200000 | 0x0064, (8000, 12000, 16000, 24000, 48000)),  # Ogg Opus
}


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", c_int64), ("samplerate", c_int), ("channels", c_int), ("format", c_int),
                ("sections", c_int), ("seekable", c_int)]


# name: (result, arguments), as sndfile.h declares them.
_PROTOTYPES = {
    "sf_open": (c_void_p, [c_char_p, c_int, POINTER(SfInfo)]),
    "sf_writef_float": (c_int64, [c_void_p, POINTER(c_float), c_int64]),
    "sf_command": (c_int, [c_void_p, c_int, c_void_p, c_int]),
    "sf_close": (c_int, [c_void_p]),
    "sf_strerror": (c_char_p, [c_void_p]),
}


@functools.lru_cache(maxsize=None)
def library() -> ctypes.CDLL:
    return declare(ctypes.CDLL("libsndfile.so.1"), _PROTOTYPES)


def format_of(path, fmt: str = None) -> str:
    """The format named, else the one the file name's extension says."""
    name = (fmt or os.path.splitext(os.fspath(path))[1].lstrip(".")).lower()
    if name not in FORMATS:
        raise ValueError(f"cannot write {os.fspath(path)!r} as {name or 'a file without extension'}: "
                         f"the formats are {', '.join(FORMATS)}")
    return name


def check_rate(fmt: str, rate: int):
    rates = FORMATS[fmt][1]
    if rates is not None and rate not in rates:
        raise ValueError(f"{fmt} takes only the sample rates {', '.join(map(str, rates))}, not {rate}")


class StereoWriter:
    """Writes interleaved stereo floats into a new file of the given format."""

    def __init__(self, path, fmt: str, rate: int):
        check_rate(fmt, rate)
        self._lib = library()
        info = SfInfo(samplerate=rate, channels=2, format=FORMATS[fmt][0])
        self.path = os.fspath(path)
        self._file = self._lib.sf_open(os.fsencode(path), SFM_WRITE, ctypes.byref(info))
        if not self._file:
            raise OSError(f"cannot write {self.path}: {self._lib.sf_strerror(None).decode(errors='replace')}")
        # Integer formats clip overs instead of wrapping them around.
        self._lib.sf_command(self._file, SFC_SET_CLIPPING, None, SF_TRUE)

    def write(self, interleaved, frames: int):
        if self._lib.sf_writef_float(self._file, interleaved, frames) != frames:
            raise OSError(f"cannot write {self.path}: {self._lib.sf_strerror(self._file).decode(errors='replace')}")

    def close(self):
        if self._file:
            file, self._file = self._file, None
            if self._lib.sf_close(file) != 0:
                raise OSError(f"cannot finish {self.path}")

