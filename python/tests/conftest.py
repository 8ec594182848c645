import contextlib
import ctypes
import os
import pathlib
import signal

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
DEMO_SONG = REPOSITORY / "demo" / "maple-leaf-rag.mid"
# The General MIDI SoundFont scripts/setup.sh installs; a test that compares sounds names it, since
# the machine's default may be another.
TIM_GM = "/usr/share/sounds/sf2/TimGM6mb.sf2"

# The tests check the build of this repository unless told which library to take.
if not os.environ.get("RERED_LIBRARY") and not os.environ.get("RERED_BUILD_DIR"):
    os.environ["RERED_BUILD_DIR"] = str(REPOSITORY / "build" / "release")
# Never a sound device, and no profile of the user's.
os.environ["RERED_AUDIO_SINK"] = "silent"


@contextlib.contextmanager
def interruptible_children():
    """Children started inside take SIGINT as a program started from a terminal does, whatever
    the test run inherited: a shell's background job ignores SIGINT, and so would its children."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


@pytest.fixture(autouse=True)
def own_profile(tmp_path_factory, monkeypatch):
    folder = tmp_path_factory.mktemp("profile")
    monkeypatch.setenv("RERED_CONFIG_DIR", str(folder))
    return folder


@pytest.fixture(autouse=True)
def library_settings_put_back():
    """The library keeps mutes, volumes and quick play for the process; each test starts from
    the defaults."""
    yield
    from rered import low

    library = low.library()
    for channel in range(16):
        library.SQPTRACKAVCTIVE(channel, 1)
        library.MIDISENDVOLUMEISAUTO(channel, 1)
    library.SQPSETMASTERVOLUME(127)
    library.SQPQUICKPLAY(0)


@pytest.fixture
def demo_song():
    return DEMO_SONG


@pytest.fixture
def write_file(tmp_path):
    def write(name: str, data: bytes) -> pathlib.Path:
        path = tmp_path / name
        path.write_bytes(data)
        return path

    return write


class _SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def _read_sound(path, samples: bool):
    """((rate, channels, frames), every sample as 32-bit floats when asked) by libsndfile."""
    sndfile = ctypes.CDLL("libsndfile.so.1")
    sndfile.sf_open.restype = ctypes.c_void_p
    sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_SfInfo)]
    sndfile.sf_readf_float.restype = ctypes.c_int64
    sndfile.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    sndfile.sf_close.argtypes = [ctypes.c_void_p]
    info = _SfInfo()
    sfm_read = 0x10
    file = sndfile.sf_open(str(path).encode(), sfm_read, ctypes.byref(info))
    assert file, f"libsndfile cannot read {path}"
    decoded = (ctypes.c_float * (info.channels * info.frames * samples))()
    read = sndfile.sf_readf_float(file, decoded, info.frames) if samples else 0
    sndfile.sf_close(file)
    assert read == (info.frames if samples else 0)
    return (info.samplerate, info.channels, info.frames), bytes(decoded)


def sound_info(path):
    """(rate, channels, frames) of an audio file."""
    return _read_sound(path, False)[0]


def sound_samples(path) -> bytes:
    """Every sample of an audio file as libsndfile decodes it."""
    return _read_sound(path, True)[1]
