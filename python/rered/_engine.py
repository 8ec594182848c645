"""librered-render, the render engine beside librered, with its exports typed as
include/rered/rered_render.h declares them. It finds and loads the synthesizer driver, runs the
render loop, writes the files and words every refusal; this package only hands it the work."""
import ctypes
import functools
import os
import threading
from ctypes import (CFUNCTYPE, POINTER, c_char, c_char_p, c_double, c_float, c_int16, c_int32, c_uint8, c_uint32,
                    c_uint64, c_void_p)

from ._errors import ReredError
from ._library import LibraryNotFound, declare, library, library_path

ENGINE_FILE = "librered-render.so.1"

OK, FAILED, STOPPED, PIPE_CLOSED, WRITE_FAILED = range(5)
LENGTH_UNKNOWN = 0xFFFFFFFE  # RERED_LENGTH_UNKNOWN of rered.h: too long to count, or malformed

SamplesFn = CFUNCTYPE(c_int32, c_void_p, POINTER(c_float), c_uint32)
ProgressFn = CFUNCTYPE(c_int32, c_void_p, c_uint64, c_uint32)
StemFn = CFUNCTYPE(c_int32, c_void_p, c_uint32, POINTER(c_float), c_uint32)
STEMS = 17  # RERED_RENDER_STEMS: MIDI channels 1 to 16, then the effects of them all


class Output(ctypes.Structure):
    _fields_ = [("path", c_char_p), ("format", c_int32), ("float_samples", c_int32), ("samples", SamplesFn),
                ("samples_user", c_void_p)]


class Job(ctypes.Structure):
    _fields_ = [("tail_ms", c_uint32), ("max_length_ms", c_uint32), ("muted_channels", c_uint32),
                ("keep_levels", c_int32), ("progress", ProgressFn), ("progress_user", c_void_p)]


class Result(ctypes.Structure):
    _fields_ = [("rate", c_uint32), ("steps", c_uint32), ("frames", c_uint64), ("peak", c_float)]


class Level(ctypes.Structure):
    _fields_ = [("channels", c_uint8 * 16), ("left", c_uint8), ("right", c_uint8)]


class Note(ctypes.Structure):
    _fields_ = [("start_frame", c_uint64), ("end_frame", c_uint64), ("off_frame", c_uint64), ("channel", c_uint8),
                ("program", c_uint8), ("key", c_uint8), ("velocity", c_uint8), ("end_cause", c_int32)]


class ProgramChange(ctypes.Structure):
    _fields_ = [("frame", c_uint64), ("channel", c_uint8), ("program", c_uint8), ("reserved", c_uint8 * 6)]


class Tempo(ctypes.Structure):
    _fields_ = [("frame", c_uint64), ("bpm", c_double), ("tempo_us", c_uint32), ("reserved", c_uint32)]


NO_OFF = 2**64 - 1  # RERED_NOTE_NO_OFF
NOTE_ENDS = ("off", "pedal", "retrigger", "all-off", "render-end")  # by RERED_NOTE_END_*, as the notes file words them

STRUCTS = {"rered_render_output": Output, "rered_render_job": Job, "rered_render_result": Result,
           "rered_render_level": Level, "rered_render_note": Note, "rered_render_program_change": ProgramChange,
           "rered_render_tempo": Tempo}
CALLBACKS = {"rered_samples_fn": SamplesFn, "rered_progress_fn": ProgressFn, "rered_stem_fn": StemFn}

TEXT = (POINTER(c_char), c_uint32)  # a caller's buffer and its size
# name: (result, arguments), as the header declares them; the renderer handle is opaque.
PROTOTYPES = {
    "rered_render_new": (c_void_p, [*TEXT]),
    "rered_render_free": (None, [c_void_p]),
    "rered_render_error": (c_char_p, [c_void_p]),
    "rered_render_set": (c_int32, [c_void_p, c_char_p, c_char_p]),
    "rered_render_check_setting": (c_int32, [c_char_p, c_char_p, *TEXT]),
    "rered_render_sound_font": (c_uint32, [c_void_p, *TEXT]),
    "rered_render_open": (c_int32, [c_void_p, c_char_p]),
    "rered_render_close": (None, [c_void_p]),
    "rered_render_length_ms": (c_uint32, [c_void_p]),
    "rered_render_library_length_ms": (c_uint32, [c_void_p]),
    "rered_render_title": (c_uint32, [c_void_p, *TEXT]),
    "rered_render_run": (c_int32, [c_void_p, POINTER(Output), POINTER(Job), POINTER(Result)]),
    "rered_render_levels": (c_uint32, [c_void_p, POINTER(Level), c_uint32]),
    "rered_render_stems_to_folder": (c_int32, [c_void_p, c_char_p, c_int32, c_int32]),
    "rered_render_stems_to_function": (c_int32, [c_void_p, StemFn, c_void_p]),
    "rered_render_stem_name": (c_uint32, [c_void_p, c_uint32, *TEXT]),
    "rered_render_stems_sounded": (c_uint32, [c_void_p]),
    "rered_render_keep_notes": (c_int32, [c_void_p, c_int32]),
    "rered_render_notes_file": (c_int32, [c_void_p, c_char_p]),
    "rered_render_notes": (c_uint32, [c_void_p, POINTER(Note), c_uint32]),
    "rered_render_program_changes": (c_uint32, [c_void_p, POINTER(ProgramChange), c_uint32]),
    "rered_render_tempos": (c_uint32, [c_void_p, POINTER(Tempo), c_uint32]),
    "rered_render_instrument_name": (c_char_p, [c_int32, c_int32]),
    "rered_render_format_named": (c_int32, [c_char_p]),
    "rered_render_format_of": (c_int32, [c_char_p]),
    "rered_render_format_extension": (c_char_p, [c_int32]),
    "rered_render_format_unknown": (c_uint32, [c_char_p, c_char_p, *TEXT]),
    "rered_render_format_refusal": (c_uint32, [POINTER(Output), c_uint32, *TEXT]),
    "rered_render_refusal": (c_uint32, [c_int16, c_char_p, *TEXT]),
}


def engine_path() -> str:
    """The engine beside the librered this process loaded, where the build and the package put it."""
    return os.path.join(os.path.dirname(library_path()), ENGINE_FILE)


@functools.lru_cache(maxsize=None)
def engine() -> ctypes.CDLL:
    library()  # librered first, so the engine binds to that very library
    path = engine_path()
    try:
        return declare(ctypes.CDLL(path), PROTOTYPES)
    except (OSError, AttributeError) as error:
        raise LibraryNotFound(f"the render engine {path}: {error}") from error


_making = threading.Lock()


@functools.lru_cache(maxsize=None)
def _renderer_once() -> int:
    why = ctypes.create_string_buffer(1024)
    handle = engine().rered_render_new(why, len(why))
    if not handle:
        raise ReredError(f"cannot render: {why.value.decode(errors='replace')}")
    return handle


def renderer() -> int:
    """The process's one renderer, made on first use; it keeps the synthesizer driver loaded."""
    with _making:
        return _renderer_once()


def error(handle) -> str:
    """Why the renderer's last call failed, in the engine's words."""
    return engine().rered_render_error(handle).decode(errors="replace")


def text_bytes(function, *arguments) -> bytes:
    """A text the engine copies into a caller's buffer: asked for its length, then fetched."""
    size = function(*arguments, None, 0) + 1
    buffer = ctypes.create_string_buffer(size)
    function(*arguments, buffer, size)
    return buffer.value


def text(function, *arguments) -> str:
    return os.fsdecode(text_bytes(function, *arguments))


def song_refusal(code: int, path) -> str:
    """Why librered refused the song file with code, in the words the rered program uses."""
    return text(engine().rered_render_refusal, code, os.fsencode(path))
