"""The synthesizer driver ZOVAVODU.DRV as a caller that renders reaches it: the same file the
library loads (one instance per process), for pulling audio and reading measured levels."""
import contextlib
import ctypes
import os
from ctypes import POINTER, c_char, c_char_p, c_float, c_int16, c_int32, c_uint8, c_uint16, c_uint32

from ._errors import ReredError
from ._library import declare, library_path

DRIVER_FILE = "ZOVAVODU.DRV"

# name: (result, arguments), as the driver interface header types them
PROTOTYPES = {
    "ZLMWPULLAUDIO": (c_int32, [POINTER(c_float), c_uint32]),
    "ZLMWSAMPLERATE": (c_uint32, []),
    "ZLMWPULLDELAY": (c_uint32, []),
    "ZLGETTRACKLEVEL": (None, [POINTER(c_uint8), POINTER(c_uint8)]),
    "ZLSETMASTERVOLUME": (None, [c_uint16]),
    "ZLMWSETTING": (c_int16, [c_char_p, c_char_p]),
    "ZLMWOPENERROR": (c_uint32, [POINTER(c_char), c_uint32]),
    "ZLMWSOUNDFONT": (c_uint32, [POINTER(c_char), c_uint32]),
}
TYPEDEFS = {"ZLMWPULLAUDIO": "PullAudioFn", "ZLMWSAMPLERATE": "HostedSampleRateFn", "ZLMWPULLDELAY": "PullDelayFn",
            "ZLGETTRACKLEVEL": "GetTrackLevelFn",
            "ZLSETMASTERVOLUME": "SetMasterVolumeFn", "ZLMWSETTING": "SetSettingFn", "ZLMWOPENERROR": "OpenErrorFn",
            "ZLMWSOUNDFONT": "SoundFontFn"}
FULL_VOLUME = 256  # ZLSETMASTERVOLUME's scale, as the library drives it
SETTING_TAKEN = 0


@contextlib.contextmanager
def given_settings(driver, settings: dict):
    """Settings by their profile key names, standing before the profile's while active; the
    driver keeps them while loaded, so they are forgotten again afterwards."""
    given = []
    try:
        for key, value in settings.items():
            if driver.ZLMWSETTING(key.encode(), os.fsencode(str(value))) != SETTING_TAKEN:
                raise ValueError(f"the synthesizer driver does not take {key}={value}")
            given.append(key)
        yield
    finally:
        for key in given:
            driver.ZLMWSETTING(key.encode(), None)


def open_error(driver) -> str:
    """Why the driver's last open failed, in its words; empty when it did not fail."""
    text = ctypes.create_string_buffer(1024)
    driver.ZLMWOPENERROR(text, len(text))
    return text.value.decode(errors="replace")


def sound_font(driver) -> str:
    """The SoundFont file the synthesizer loaded, links resolved; empty when none."""
    text = ctypes.create_string_buffer(driver.ZLMWSOUNDFONT(None, 0) + 1)
    driver.ZLMWSOUNDFONT(text, len(text))
    return os.fsdecode(text.value)


def driver_path():
    """The driver file the library loads, by the library's own rule: $RERED_DRIVER_DIR when set,
    else beside librered, else in the rered folder there (the installed layout); a regular file
    only, never a search path. None when there is no such file."""
    configured = os.environ.get("RERED_DRIVER_DIR")
    if configured:
        places = [os.path.join(configured, DRIVER_FILE)]
    else:
        folder = os.path.dirname(library_path())
        places = [os.path.join(folder, DRIVER_FILE), os.path.join(folder, "rered", DRIVER_FILE)]
    return next((path for path in places if os.path.isfile(path)), None)


def _search_places() -> str:
    configured = os.environ.get("RERED_DRIVER_DIR")
    if configured:
        return f"{DRIVER_FILE} is not in $RERED_DRIVER_DIR ({configured})"
    return f"{DRIVER_FILE} is neither beside {library_path()} nor in rered/ there"


def load_driver() -> ctypes.CDLL:
    path = driver_path()
    if path is None:
        raise ReredError(f"the synthesizer driver cannot be used for rendering: {_search_places()}")
    try:
        return declare(ctypes.CDLL(os.path.abspath(path)), PROTOTYPES)
    except (OSError, AttributeError) as error:
        raise ReredError(f"the synthesizer driver {path} cannot be used for rendering: {error}") from error
