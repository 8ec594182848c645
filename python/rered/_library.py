"""Finding and loading librered, and the 23 exports with their exact C types."""
import ctypes
import functools
import os
from ctypes import POINTER, c_char, c_char_p, c_int16, c_uint8, c_uint16, c_uint32, c_void_p

SONAME = "librered.so.1"

# name: (result, arguments), as include/rered/rered.h declares them.
PROTOTYPES = {
    "WEP": (c_int16, [c_int16]),
    "SQPOPEN": (c_int16, [c_char_p, POINTER(c_uint32)]),
    "SQPCLOSE": (c_int16, []),
    "SQPPLAYSTART": (c_int16, [c_int16, c_int16]),
    "SQPPLAYSTOP": (c_int16, []),
    "SQPLOCATE": (c_int16, [c_uint32, c_int16, c_int16]),
    "SQPGETPLAYINGTIME": (c_uint32, []),
    "SQPGETPLAYSTATUS": (c_uint32, [POINTER(c_uint8), POINTER(c_uint8), POINTER(c_uint8)]),
    "SQPSETMIDIVOLUME": (c_int16, [c_int16, c_int16, c_int16]),
    "SQPSENDMIDIDATA": (c_int16, [POINTER(c_uint8), c_uint16, c_int16]),
    "SQPSETMASTERVOLUME": (None, [c_int16]),
    "SQPGETMASTERVOLUME": (c_int16, []),
    "SQPTRACKAVCTIVE": (None, [c_int16, c_int16]),
    "SQPQUICKPLAY": (c_int16, [c_int16]),
    "SQPGETTEMPO": (c_int16, []),
    "SQPSETTEMPO": (None, [c_uint16]),
    "SQPGETSEQNAME": (c_uint16, [POINTER(c_char), c_uint16]),
    "GETSONGWORK": (c_void_p, []),
    "ROZIZEVUVADODO": (None, [c_uint16, c_uint16, c_uint32, c_uint32, c_uint32]),
    "SQPSEQDRIVE": (c_int16, [c_uint32]),
    "MIDISENDVOLUMEISAUTO": (None, [c_int16, c_int16]),
    "MIDISENDINITMIDISTS": (None, []),
    "MIDISENDSETMWSPEC": (None, [c_uint16, c_uint16, c_uint16, c_uint16]),
}


class LibraryNotFound(OSError):
    """librered could not be found or loaded; the message lists where it was looked for."""


def _repository_build() -> str:
    # python/rered/_library.py -> the repository that holds the package
    repository = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(repository, "build", "release", "out", "librered.so")


def _load_path(path: str) -> ctypes.CDLL:
    # An absolute path, so the dynamic loader never searches for it.
    return ctypes.CDLL(os.path.abspath(path))


def _candidates():
    """Yields (where, loader, explicit) in the order the library is looked for; a place the
    environment names explicitly is the only one tried."""
    explicit = os.environ.get("RERED_LIBRARY")
    if explicit:
        yield f"$RERED_LIBRARY ({explicit})", lambda: _load_path(explicit), True
        return
    build_dir = os.environ.get("RERED_BUILD_DIR")
    if build_dir:
        path = os.path.join(build_dir, "out", "librered.so")
        yield f"$RERED_BUILD_DIR ({path})", lambda: _load_path(path), True
        return
    # The dynamic loader's own search for the versioned name: the system's library folders.
    yield f"the installed library ({SONAME})", lambda: ctypes.CDLL(SONAME), False
    build = _repository_build()
    yield f"the repository's build ({build})", lambda: _load_path(build), False


def declare(library: ctypes.CDLL, prototypes: dict) -> ctypes.CDLL:
    """Sets each function's result and argument types; AttributeError when one is missing."""
    for name, (result, arguments) in prototypes.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


def _find() -> ctypes.CDLL:
    tried = []
    for where, load, explicit in _candidates():
        try:
            return declare(load(), PROTOTYPES)
        except (OSError, AttributeError) as error:
            if explicit:
                raise LibraryNotFound(f"librered from {where}: {error}") from error
            tried.append(f"{where}: {error}")
    raise LibraryNotFound("librered was not found; looked at\n  " + "\n  ".join(tried) +
                          "\nset RERED_LIBRARY to the path of librered.so, or RERED_BUILD_DIR to a build folder")


# Loaded on first use; two threads racing here load the same object twice, which is harmless.
@functools.lru_cache(maxsize=None)
def library() -> ctypes.CDLL:
    """The loaded librered with every export's argtypes and restype set."""
    return _find()


def library_path() -> str:
    """The file the loaded librered came from, as the dynamic loader knows it."""

    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p), ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]

    libc = ctypes.CDLL(None)
    libc.dladdr.argtypes = [c_void_p, POINTER(DlInfo)]
    libc.dladdr.restype = ctypes.c_int
    info = DlInfo()
    address = ctypes.cast(library().SQPOPEN, c_void_p)
    if libc.dladdr(address, ctypes.byref(info)) == 0 or not info.dli_fname:
        raise LibraryNotFound("cannot tell which file librered was loaded from")
    return os.path.abspath(os.fsdecode(info.dli_fname))
