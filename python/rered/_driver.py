"""The synthesizer driver ZOVAVODU.DRV as a caller that renders reaches it: the same file the
library loads (one instance per process), for pulling audio and reading measured levels."""
import ctypes
import os
from ctypes import POINTER, c_float, c_int32, c_uint8, c_uint16, c_uint32

from ._errors import ReredError
from ._library import declare, library_path

DRIVER_FILE = "ZOVAVODU.DRV"

# name: (result, arguments), as the driver interface header types them
PROTOTYPES = {
    "ZLMWPULLAUDIO": (c_int32, [POINTER(c_float), c_uint32]),
    "ZLMWSAMPLERATE": (c_uint32, []),
    "ZLGETTRACKLEVEL": (None, [POINTER(c_uint8), POINTER(c_uint8)]),
    "ZLSETMASTERVOLUME": (None, [c_uint16]),
}
TYPEDEFS = {"ZLMWPULLAUDIO": "PullAudioFn", "ZLMWSAMPLERATE": "HostedSampleRateFn", "ZLGETTRACKLEVEL": "GetTrackLevelFn",
            "ZLSETMASTERVOLUME": "SetMasterVolumeFn"}
FULL_VOLUME = 256  # ZLSETMASTERVOLUME's scale


def driver_path() -> str:
    """Where the library takes its driver from: $RERED_DRIVER_DIR, else beside librered, else
    the rered folder beside it (the installed layout). Never a search path."""
    configured = os.environ.get("RERED_DRIVER_DIR")
    if configured:
        return os.path.join(os.path.abspath(configured), DRIVER_FILE)
    folder = os.path.dirname(library_path())
    beside = os.path.join(folder, DRIVER_FILE)
    installed = os.path.join(folder, "rered", DRIVER_FILE)
    return installed if not os.path.exists(beside) and os.path.exists(installed) else beside


def load_driver() -> ctypes.CDLL:
    path = driver_path()
    try:
        return declare(ctypes.CDLL(path), PROTOTYPES)
    except (OSError, AttributeError) as error:
        raise ReredError(f"the synthesizer driver {path} cannot be used for rendering: {error}") from error
