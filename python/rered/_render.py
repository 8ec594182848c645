"""Offline render: the song stepped 10 ms at a time through the hosted synthesizer, exactly
10 ms of audio pulled after each step, so the file is the same on every machine."""
import contextlib
import ctypes
import os
import time
from dataclasses import dataclass
from typing import List, Optional

from ._driver import FULL_VOLUME, given_settings, load_driver, open_error, sound_font
from ._errors import ReredError, meaning
from ._levels import save_levels
from ._library import library
from ._sndfile import StereoWriter, check_rate, format_of
from ._song import CHANNELS, SYNTH_HOSTED_DEVICE, Kind, check, one_song, open_song_file, song_title

STEP_MS = 10
LENGTH_UNKNOWN = 0xFFFFFFFE  # too long to count, or malformed
OVERRUN_MS = 60000  # a song whose end never comes is cut off this far past its length
UNCOUNTED_LIMIT_MS = 3600000
MIN_RATE, MAX_RATE = 8000, 192000


@dataclass
class RenderResult:
    output: str
    format: str
    rate: int
    frames: int
    length_ms: int  # the song's length as the library measured it
    title: str
    peak: float  # largest sample magnitude before clipping; 1.0 is full scale
    seconds: float  # wall time the render took
    soundfont: str  # the SoundFont file the synthesizer loaded
    levels: Optional[List[List[int]]] = None  # 16 channel levels (0..127) a 10 ms step


def check_render_rate(fmt: str, rate: int):
    """Raises ValueError unless the synthesizer renders at rate and fmt stores it."""
    if not MIN_RATE <= rate <= MAX_RATE:
        raise ValueError(f"sample rate {rate} is not {MIN_RATE}..{MAX_RATE} Hz")
    check_rate(fmt, rate)


def _peak_finder(buffer):
    """A function giving the largest magnitude among the first n samples of buffer."""
    try:
        import numpy
    except ImportError:
        samples = memoryview(buffer).cast("B").cast("f")
        return lambda n: max(max(samples[:n]), -min(samples[:n])) if n else 0.0
    array = numpy.frombuffer(buffer, dtype=numpy.float32)
    return lambda n: max(float(array[:n].max()), -float(array[:n].min())) if n else 0.0


def _settle_mix(lib, driver, mute):
    """The song as its file has it, whatever this process played before: every channel on but
    those in mute, the song's own channel volumes, the synthesizer at full volume (the driver
    keeps its volume while loaded, and this process keeps it loaded)."""
    for channel in range(CHANNELS):
        lib.SQPTRACKAVCTIVE(channel, int(channel not in mute))
        lib.MIDISENDVOLUMEISAUTO(channel, 1)
    driver.ZLSETMASTERVOLUME(FULL_VOLUME)


def _start_hosted(path, driver, rate, soundfont):
    """Starts the open song on the hosted synthesizer; raises with what went wrong."""
    settings = {}
    if rate is not None:
        settings["SampleRate"] = rate
    if soundfont is not None:
        soundfont = os.path.abspath(os.fspath(soundfont))
        if not os.path.isfile(soundfont) or not os.access(soundfont, os.R_OK):
            raise FileNotFoundError(f"the SoundFont {soundfont} is not a readable file")
        settings["SoundFont"] = soundfont
    lib = library()
    lib.MIDISENDSETMWSPEC(0, 0, 0, 0)  # nothing of an earlier caller's; the settings decide
    with given_settings(driver, settings):
        started = lib.SQPPLAYSTART(SYNTH_HOSTED_DEVICE, 1)
    if started != 0:
        why = open_error(driver) or meaning("SQPPLAYSTART", started)
        raise ReredError(f"{path}: the synthesizer cannot start: {why} (SQPPLAYSTART returned {started})",
                         "SQPPLAYSTART", started)


def _run(lib, driver, writer, rate, length_ms, tail_ms, keep_levels):
    """Steps the song to its end (or the limit), then the tail; returns (frames, peak, levels)."""
    limit_ms = length_ms + OVERRUN_MS if length_ms < LENGTH_UNKNOWN else UNCOUNTED_LIMIT_MS
    buffer = (ctypes.c_float * (2 * (rate // 100 + 1)))()
    peak_of = _peak_finder(buffer)
    channel_levels = (ctypes.c_uint8 * CHANNELS)()
    left_right = (ctypes.c_uint8 * (2 * CHANNELS))()
    levels = bytearray()
    drive, pull, get_levels, write = lib.SQPSEQDRIVE, driver.ZLMWPULLAUDIO, driver.ZLGETTRACKLEVEL, writer.write
    # The driver's audio lags the MIDI by this many frames: dropped at the start, pulled at the
    # end, so frame n of the file holds what was sent for frame n.
    delay = to_drop = driver.ZLMWPULLDELAY()
    steps = frames_total = 0
    peak = 0.0

    def pull_frames(frames):
        nonlocal to_drop, frames_total, peak
        if pull(buffer, frames) != frames:
            raise ReredError("the synthesizer driver gave less audio than asked for")
        dropped = min(frames, to_drop)
        to_drop -= dropped
        kept = frames - dropped
        if dropped:
            ctypes.memmove(buffer, ctypes.addressof(buffer) + 2 * dropped * ctypes.sizeof(ctypes.c_float),
                           2 * kept * ctypes.sizeof(ctypes.c_float))
        peak = max(peak, peak_of(2 * kept))
        write(buffer, kept)
        frames_total += kept

    def pull_step():
        nonlocal steps
        # Steps at rates that are not a multiple of 100 Hz alternate in length; none drifts.
        pull_frames((steps + 1) * rate // 100 - steps * rate // 100)
        if keep_levels:
            get_levels(channel_levels, left_right)
            levels.extend(channel_levels)
        steps += 1

    ended = False
    while not ended and steps * STEP_MS < limit_ms:
        ended = drive(STEP_MS) != 0
        pull_step()
    for _ in range(0, tail_ms, STEP_MS):
        pull_step()
    step_frames = rate // 100
    for start in range(0, delay, step_frames):
        pull_frames(min(step_frames, delay - start))
    return frames_total, peak, levels


def render(path, out_path, *, rate: int = None, soundfont=None, tail_ms: int = 1500, fmt: str = None,
           meters: bool = False, levels_path=None, mute=()) -> RenderResult:
    """Renders a MIDI file into out_path (.wav 16-bit, .flac, .ogg or .opus by extension, or
    fmt). rate: Hz, 8000..192000, default the profile's SampleRate, else 44100. soundfont: a .sf2/.sf3
    file instead of the profile's. tail_ms: sound kept after the end. meters: return the 10 ms
    level frames; levels_path: also save them (.npz or .json). mute: channels (0..15) left
    silent, for stems. Mutes, volumes and the master volume set while playing songs earlier in
    this process do not reach the render. Needs the library free: no song may be open in this
    process meanwhile."""
    path, out_path = os.fspath(path), os.fspath(out_path)
    fmt = format_of(out_path, fmt)
    mute = frozenset(mute)
    if not mute <= set(range(CHANNELS)):
        raise ValueError(f"channels to mute are 0..15, not {sorted(mute - set(range(CHANNELS)))}")
    if rate is not None:
        check_render_rate(fmt, rate)
    if not 0 <= tail_ms <= 600000:
        raise ValueError(f"tail {tail_ms} ms is not 0..600000")
    driver = load_driver()
    lib = library()
    keep_levels = meters or levels_path is not None
    with contextlib.ExitStack() as undo:  # undone in reverse, also when rendering fails
        one_song.take(f"the render of {path!r}")
        undo.callback(one_song.give_back)
        kind, length_ms = open_song_file(path)
        undo.callback(lambda: check("SQPCLOSE", lib.SQPCLOSE(), path))
        if kind is Kind.MEDIA:
            raise ReredError(f"{path}: not a MIDI file the synthesizer can render")
        title = song_title()
        _settle_mix(lib, driver, mute)
        _start_hosted(path, driver, rate, soundfont)
        undo.callback(lib.SQPPLAYSTOP)
        actual_rate = driver.ZLMWSAMPLERATE()
        if actual_rate == 0:
            raise ReredError(f"the library did not open the synthesizer driver loaded from {driver._name}")
        used_font = sound_font(driver)
        started = time.perf_counter()
        writer = StereoWriter(out_path, fmt, actual_rate)
        undo.callback(writer.close)
        frames, peak, levels = _run(lib, driver, writer, actual_rate, length_ms, tail_ms, keep_levels)
    seconds = time.perf_counter() - started
    if levels_path is not None:
        save_levels(levels_path, bytes(levels))
    rows = [list(levels[i:i + CHANNELS]) for i in range(0, len(levels), CHANNELS)] if meters else None
    return RenderResult(out_path, fmt, actual_rate, frames, length_ms, title, peak, seconds, used_font, rows)
