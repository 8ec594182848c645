"""Offline render, handed to the render engine, which steps the song 10 ms at a time so the
file is the same on every machine. Here: the arguments checked before any work, in the words
rered uses, and no file left behind by a render that fails or is interrupted."""
import contextlib
import ctypes
import os
import signal
import threading
import time
from dataclasses import dataclass
from typing import Any, List, Optional

from . import _engine
from ._errors import ReredError
from ._levels import check_levels_path, save_levels
from ._song import CHANNELS, decode_text, one_song

OPUS_RATE = 48000  # Opus is made at 48000 Hz unless the rate names another it takes
DEFAULT_RATE = 44100  # the driver's, when neither the caller nor the profile names one


@dataclass
class RenderResult:
    output: str
    format: str
    rate: int
    frames: int
    length_ms: Optional[int]  # the length rered.open and SQPOPEN report (first track's tempo map); None when uncounted
    playing_length_ms: Optional[int]  # how long the song plays, every track's tempo changes counted: what is rendered
    title: str
    peak: float  # largest sample magnitude before clipping; 1.0 is full scale
    seconds: float  # wall time the render took
    soundfont: str  # the SoundFont file the synthesizer loaded, links resolved
    levels: Optional[List[List[int]]] = None  # 16 channel levels (0..127) a 10 ms step
    # Each channel's own audio that sounded, by its name ("01-acoustic-grand-piano", "10-drums",
    # "effects"): the file written, or with stems=True a float32 array of channels x frames.
    stems: Optional[dict] = None
    mix: Any = None  # with out_path None: the mix as a float32 array of channels x frames
    notes: Optional[List[dict]] = None  # with notes=: the notes as they sound, as the notes file has them
    program_changes: Optional[List[dict]] = None
    tempos: Optional[List[dict]] = None
    notes_path: Optional[str] = None


def formats() -> List[str]:
    """The formats the engine writes, by the names fmt takes."""
    names, code = [], 0
    while extension := _engine.engine().rered_render_format_extension(code):
        names.append(os.fsdecode(extension).lstrip("."))
        code += 1
    return names


def _format_code(out_path: str, fmt: Optional[str]) -> int:
    engine = _engine.engine()
    if fmt is not None:
        code = engine.rered_render_format_named(fmt.encode())
        if code < 0:
            raise ValueError(_engine.text(engine.rered_render_format_unknown, fmt.encode(), None))
        return code
    code = engine.rered_render_format_of(os.fsencode(out_path))
    if code < 0:
        raise ValueError(_engine.text(engine.rered_render_format_unknown, None, os.fsencode(out_path)) + "; give fmt")
    return code


# Each keyword's value in the driver's text form; a value of another type becomes no text,
# which the engine refuses in the words it has for the setting.
def _whole_text(value) -> str:
    return str(value) if isinstance(value, int) and not isinstance(value, bool) else ""


def _factor_text(value) -> str:
    return repr(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else ""


def _switch_text(value) -> str:
    return ("1" if value else "0") if isinstance(value, bool) else ""


def _sound_font(value) -> str:
    return os.path.abspath(os.fspath(value))


# keyword: (the driver's setting, its text form); the engine says which values each takes
_SETTINGS = {
    "soundfont": ("SoundFont", _sound_font),
    "rate": ("SampleRate", _whole_text),
    "gain": ("Gain", _factor_text),
    "reverb": ("Reverb", _switch_text),
    "chorus": ("Chorus", _switch_text),
    "polyphony": ("Polyphony", _whole_text),
    "limiter": ("Limiter", _switch_text),
}


def _setting(name: str, value) -> tuple:
    """(key, text) of a sound keyword, refused in the engine's words."""
    key, text_form = _SETTINGS[name]
    text = text_form(value)
    why = ctypes.create_string_buffer(256)
    if _engine.engine().rered_render_check_setting(key.encode(), os.fsencode(text), why, len(why)) != _engine.OK:
        shown = text if name == "soundfont" else repr(value)
        # The engine words a switch as the program's on|off; a keyword takes a bool for it.
        hint = "; give True (on) or False (off)" if text_form is _switch_text else ""
        raise ValueError(f"{name} {shown}: {why.value.decode(errors='replace')}{hint}")
    return key, text


def _job_value(name: str, key: str, value):
    """Refuses a render job's whole number in the engine's words."""
    why = ctypes.create_string_buffer(256)
    if _engine.engine().rered_render_check_setting(key.encode(), _whole_text(value).encode(), why, len(why)) != _engine.OK:
        raise ValueError(f"{name} {value!r}: {why.value.decode(errors='replace')}")


def _settings(given: dict) -> list:
    """(key, text) for each sound option given, checked as rered checks its options."""
    unknown = set(given) - set(_SETTINGS)
    if unknown:
        raise TypeError(f"no render option {', '.join(sorted(unknown))}")
    return [_setting(name, value) for name, value in given.items() if value is not None]


def _check_format(out_path: str, code: int, rate: int):
    """Refuses a format that cannot hold the rate before any work."""
    probe = _engine.Output(os.fsencode(out_path), code, 0)
    refusal = _engine.text(_engine.engine().rered_render_format_refusal, ctypes.byref(probe), rate)
    if refusal:
        raise ValueError(refusal)


def _made_now(path: str) -> str:
    """Makes the file path names, so that a place it cannot be written is known before any work."""
    try:
        with open(path, "wb"):
            return path
    except OSError as error:
        refused = type(error)(f"cannot write {path}: {error.strerror}")
        refused.errno = error.errno
        raise refused from None


class _Stop:
    """While the engine renders in the main thread, SIGINT and SIGTERM only ask it to stop at
    the next step; once its files are gone, the signal goes on to the handler it was meant for
    (KeyboardInterrupt for Ctrl-C)."""

    def __init__(self):
        self.signals = []
        self._previous = {}

    def __enter__(self):
        if threading.current_thread() is threading.main_thread():
            for number in (signal.SIGINT, signal.SIGTERM):
                if signal.getsignal(number) is not signal.SIG_IGN:
                    self._previous[number] = signal.signal(number, lambda caught, _: self.signals.append(caught))
        return self

    def __exit__(self, *exc):
        for number, handler in self._previous.items():
            signal.signal(number, handler)

    def progress(self, _user, _rendered_ms, _length_ms) -> int:
        return 1 if self.signals else 0

    def pass_on(self):
        signal.raise_signal(self.signals[0])
        raise ReredError("the render was interrupted")  # when that handler let it go on


def _kept_notes(engine, handle, rate: int) -> tuple:
    """The notes, program changes and tempos the last render kept, as the JSON notes file holds
    them: times in frames and in seconds, exactly frame / rate."""
    def fetch(function, struct):
        records = (struct * function(handle, None, 0))()
        function(handle, records, len(records))
        return records

    def instrument(channel, program):
        return engine.rered_render_instrument_name(channel, program).decode()

    tempos = [{"frame": t.frame, "seconds": t.frame / rate, "tempo_us": t.tempo_us, "bpm": t.bpm}
              for t in fetch(engine.rered_render_tempos, _engine.Tempo)]
    programs = [{"frame": p.frame, "seconds": p.frame / rate, "channel": p.channel, "program": p.program,
                 "instrument": instrument(p.channel, p.program)}
                for p in fetch(engine.rered_render_program_changes, _engine.ProgramChange)]
    notes = []
    for n in fetch(engine.rered_render_notes, _engine.Note):
        off = n.off_frame != _engine.NO_OFF
        notes.append({"channel": n.channel, "program": n.program, "instrument": instrument(n.channel, n.program),
                      "key": n.key, "velocity": n.velocity, "start_frame": n.start_frame,
                      "start_s": n.start_frame / rate, "end_frame": n.end_frame, "end_s": n.end_frame / rate,
                      "off_frame": n.off_frame if off else None, "off_s": n.off_frame / rate if off else None,
                      "end": _engine.NOTE_ENDS[n.end_cause]})
    return notes, programs, tempos


def check_notes_path(path: str):
    if not path.lower().endswith((".csv", ".json")):
        raise ValueError(f"notes go to a .csv or .json file, not {path!r}")


def check_options(*, out_path: str = "", fmt: str = None, rate: int = None, tail_ms: int = 1500,
                  max_length: int = None, mute=(), **sound) -> tuple:
    """Refuses what render refuses before any work: (the format's code, its name, the driver
    settings). out_path names the format when fmt does not."""
    code = _format_code(out_path, fmt)
    fmt = formats()[code]
    if rate is None and fmt == "opus":
        rate = OPUS_RATE
    settings = _settings(dict(sound, rate=rate))
    outside = set(mute) - set(range(CHANNELS))
    if outside:
        raise ValueError(f"channels to mute are 0..15, not {sorted(outside)}")
    _job_value("tail_ms", "TailMs", tail_ms)
    if max_length is not None:
        _job_value("max_length", "MaxLengthS", max_length)
    _check_format(out_path, code, rate or DEFAULT_RATE)
    return code, fmt, settings


class _Arrays:
    """The samples the engine hands over, gathered into float32 arrays of channels x frames."""

    def __init__(self):
        import numpy  # only for those who ask for arrays

        self._numpy = numpy
        self.chunks = {}

    def take(self, key, interleaved, frames) -> int:
        self.chunks.setdefault(key, []).append(self._numpy.ctypeslib.as_array(interleaved, (2 * frames,)).copy())
        return 0

    def array(self, key):
        chunks = self.chunks.pop(key, [])
        whole = self._numpy.empty((2, sum(len(chunk) for chunk in chunks) // 2), self._numpy.float32)
        at = 0
        while chunks:  # each chunk let go once placed: a song's stems can fill gigabytes
            chunk = chunks.pop(0).reshape(-1, 2)
            whole[:, at:at + len(chunk)] = chunk.T
            at += len(chunk)
        return whole


def _stem_names(engine, handle, sounded: int) -> dict:
    """The number of each stem that sounded, by its name."""
    return {_engine.text(engine.rered_render_stem_name, handle, stem): stem for stem in range(_engine.STEMS)
            if sounded >> stem & 1}


def render(path, out_path=None, *, fmt: str = None, rate: int = None, soundfont=None, gain: float = None,
           reverb: bool = None, chorus: bool = None, polyphony: int = None, limiter: bool = None,
           tail_ms: int = 1500, max_length: int = None, meters: bool = False, levels_path=None,
           mute=(), stems=None, notes=None) -> RenderResult:
    """Renders a MIDI file into out_path: .wav, .flac, .ogg, .opus or .raw by its extension, or
    fmt. The sound: rate (Hz, 8000..192000; Opus 48000 unless given), soundfont (.sf2/.sf3),
    gain (0..10, 1 the normal level), reverb, chorus, limiter (True/False), polyphony
    (16..4096 voices); each not given is the profile's, else the synthesizer's default.
    tail_ms: sound kept after the end (0..10000). max_length: seconds the song stops at (a song
    whose length cannot be counted needs it). meters: return the 10 ms level frames;
    levels_path: also save them (.npz or .json). mute: channels (0..15) left silent; their notes
    are not kept, as they never sound.
    stems: also each MIDI channel's own audio from the same pass, the mix before its limiter
    split by channel (NN-instrument, 10-drums, and 'effects' with the reverb and chorus of all):
    a folder to write them into in the mix's format, or True for float32 arrays of channels x
    frames in result.stems; with out_path None the mix comes as such an array too (result.mix).
    notes: the notes as they sound, at the frames of the audio: True returns them (result.notes,
    .program_changes, .tempos: dicts as the JSON notes file holds them); a path (.csv or .json)
    also writes them there.
    Mutes, volumes and the master volume set while playing songs earlier in this process do not
    reach the render. Needs the library free: no song may be open in this process meanwhile."""
    path = os.fspath(path)
    arrays = stems is True
    if out_path is None and not arrays and not notes:
        raise ValueError("out_path is needed unless stems=True or notes asks for arrays or notes")
    if stems is not None and not arrays and not isinstance(stems, (str, bytes, os.PathLike)):
        raise TypeError(f"stems {stems!r}: give a folder or True")
    out_path = None if out_path is None else os.fspath(out_path)
    stems_folder = None if stems is None or arrays else os.fspath(stems)
    notes_path = os.fspath(notes) if notes is not None and notes is not True and notes is not False else None
    if notes_path is not None:
        check_notes_path(notes_path)
    code, fmt, settings = check_options(out_path=out_path or "", fmt=fmt or (None if out_path else "wav"), rate=rate, soundfont=soundfont, gain=gain,
                                        reverb=reverb, chorus=chorus, polyphony=polyphony, limiter=limiter,
                                        tail_ms=tail_ms, max_length=max_length, mute=mute)
    if levels_path is not None:
        levels_path = os.fspath(levels_path)
        check_levels_path(levels_path)
    if stems_folder is not None:
        os.makedirs(stems_folder, exist_ok=True)
    gathered = _Arrays() if arrays or out_path is None else None

    engine = _engine.engine()
    handle = _engine.renderer()
    one_song.take(f"the render of {path!r}")
    made = []  # the files this render made, removed again unless it finishes
    stop = _Stop()
    try:
        if levels_path is not None:
            made.append(_made_now(levels_path))
        engine.rered_render_set(handle, None, None)  # nothing of an earlier render's
        for key, value in settings:
            if engine.rered_render_set(handle, key.encode(), os.fsencode(value)) != _engine.OK:
                raise ValueError(_engine.error(handle))
        if engine.rered_render_open(handle, os.fsencode(path)) != _engine.OK:
            raise ReredError(f"{path}: {_engine.error(handle)}")
        length_ms = engine.rered_render_length_ms(handle)
        library_length_ms = engine.rered_render_library_length_ms(handle)
        title = decode_text(_engine.text_bytes(engine.rered_render_title, handle))
        keep_levels = meters or levels_path is not None
        muted = sum(1 << channel for channel in frozenset(mute))
        job = _engine.Job(tail_ms, (max_length or 0) * 1000, muted, int(keep_levels), _engine.ProgressFn(stop.progress))
        keep_notes = bool(notes)
        if engine.rered_render_keep_notes(handle, int(keep_notes)) != _engine.OK or engine.rered_render_notes_file(
                handle, os.fsencode(notes_path) if notes_path is not None else None) != _engine.OK:
            raise ReredError(_engine.error(handle))
        if out_path is None:
            samples = _engine.SamplesFn(lambda _user, interleaved, frames: gathered.take(None, interleaved, frames))
            output = _engine.Output(None, code, 0, samples)
        else:
            output = _engine.Output(os.fsencode(out_path), code, 0)
        stem_fn = _engine.StemFn(lambda _user, stem, interleaved, frames: gathered.take(stem, interleaved, frames))
        if arrays:
            engine.rered_render_stems_to_function(handle, stem_fn, None)
        else:
            engine.rered_render_stems_to_folder(handle, None if stems_folder is None else os.fsencode(stems_folder),
                                                code, 0)
        result = _engine.Result()
        started = time.perf_counter()
        with stop:
            ran = engine.rered_render_run(handle, ctypes.byref(output), ctypes.byref(job), ctypes.byref(result))
        seconds = time.perf_counter() - started
        stem_numbers = _stem_names(engine, handle, engine.rered_render_stems_sounded(handle))
        stem_files = {name: os.path.join(stems_folder, name + "." + fmt) for name in stem_numbers} \
            if stems_folder is not None else {}
        if ran in (_engine.OK, _engine.STOPPED):  # a render that failed removed its files itself
            made += [written for written in (out_path, notes_path) if written is not None] + list(stem_files.values())
        if ran == _engine.WRITE_FAILED:
            raise OSError(f"cannot write {out_path or stems_folder or notes_path}: {_engine.error(handle)}")
        if ran not in (_engine.OK, _engine.STOPPED):
            # Without a limit, a song whose length cannot be counted is refused for that.
            uncounted = length_ms >= _engine.LENGTH_UNKNOWN and max_length is None
            hint = "; give max_length=SECONDS to render it anyway" if uncounted else ""
            raise ReredError(f"{path}: {_engine.error(handle)}{hint}")
        levels = b""
        if keep_levels:
            frames = (_engine.Level * engine.rered_render_levels(handle, None, 0))()
            engine.rered_render_levels(handle, frames, len(frames))
            levels = b"".join(bytes(frame.channels) for frame in frames)
        if levels_path is not None and not stop.signals:
            save_levels(levels_path, levels)
        kept = _kept_notes(engine, handle, result.rate) if keep_notes else (None, None, None)
        used_font = _engine.text(engine.rered_render_sound_font, handle)
        if not stop.signals:
            made.clear()
    finally:
        for written in made:
            with contextlib.suppress(OSError):
                os.remove(written)
        engine.rered_render_stems_to_folder(handle, None, 0, 0)  # the next render asks anew
        engine.rered_render_keep_notes(handle, 0)
        engine.rered_render_notes_file(handle, None)
        engine.rered_render_close(handle)
        one_song.give_back()
    if stop.signals:
        stop.pass_on()
    rows = [list(levels[i:i + CHANNELS]) for i in range(0, len(levels), CHANNELS)] if meters else None
    def counted(ms):
        return ms if ms < _engine.LENGTH_UNKNOWN else None

    stems_given = None if stems is None else {
        name: gathered.array(number) for name, number in stem_numbers.items()} if arrays else stem_files
    mix = gathered.array(None) if out_path is None else None
    return RenderResult(out_path, fmt, result.rate, result.frames, counted(library_length_ms), counted(length_ms), title,
                        result.peak, seconds, used_font, rows, stems_given, mix, *kept, notes_path)
