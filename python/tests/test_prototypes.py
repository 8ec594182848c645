"""The ctypes declarations against the C headers they stand for, so neither can drift."""
import ctypes
import re
from ctypes import POINTER

from conftest import REPOSITORY
from rered import _driver, low

C_TYPES = {
    "void": None,
    "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "void *": ctypes.c_void_p,
    "const char *": ctypes.c_char_p,
    "char *": POINTER(ctypes.c_char),
    "uint32_t *": POINTER(ctypes.c_uint32),
    "uint8_t *": POINTER(ctypes.c_uint8),
    "const uint8_t *": POINTER(ctypes.c_uint8),
    "float *": POINTER(ctypes.c_float),
}


def ctypes_of(c_type: str):
    return C_TYPES[re.sub(r"\s*\*\s*", " *", c_type.strip())]


def parameters(text: str):
    """'const uint8_t *data, uint16_t length' -> the ctypes types; every parameter is named."""
    if text.strip() in ("", "void"):
        return []
    return [ctypes_of(re.sub(r"\w+$", "", part.strip())) for part in text.split(",")]


def test_every_export_of_the_header_has_its_exact_types():
    header = (REPOSITORY / "include" / "rered" / "rered.h").read_text()
    declared = {
        name: (ctypes_of(result), parameters(arguments))
        for result, name, arguments in re.findall(r"RERED_API\s+([\w ]+?\s*\*?)\s*(\w+)\(([^)]*)\);", header)
    }
    assert len(declared) == 23
    assert declared == low.PROTOTYPES


DRIVER_HEADER = REPOSITORY / "include" / "rered" / "rered_driver.h"


def driver_entries():
    """The entry names the driver header gives as macros: {macro: name}."""
    return dict(re.findall(r'#define\s+(RERED_DRIVER_\w+_ENTRY)\s+"(\w+)"', DRIVER_HEADER.read_text()))


def test_the_driver_entries_match_their_typedefs():
    headers = DRIVER_HEADER.read_text()
    typedefs = {
        name: (ctypes_of(result), parameters(arguments))
        for result, name, arguments in re.findall(r"typedef\s+([\w ]+?\s*\*?)\s*\(\*(\w+)\)\(([^)]*)\);", headers)
    }
    assert set(_driver.TYPEDEFS) == set(_driver.PROTOTYPES)
    for entry, prototype in _driver.PROTOTYPES.items():
        assert typedefs[_driver.TYPEDEFS[entry]] == prototype, entry


def test_the_driver_entry_names_are_the_headers_and_the_built_drivers():
    entries = driver_entries()
    assert len(entries) == len(set(entries.values()))
    assert set(_driver.PROTOTYPES) <= set(entries.values())
    driver = ctypes.CDLL(_driver.driver_path())
    for macro, name in entries.items():
        assert hasattr(driver, name), f"{macro} names {name}, which the built driver lacks"
    assert not hasattr(driver, "NOSUCHENTRY")

