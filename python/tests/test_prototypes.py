"""The ctypes declarations against the C headers they stand for, so neither can drift."""
import ctypes
import re
from ctypes import POINTER

from conftest import REPOSITORY
from rered import _engine, low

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


ENGINE_HEADER = REPOSITORY / "include" / "rered" / "rered_render.h"


ENGINE_C_TYPES = {"uint64_t": ctypes.c_uint64, "uint8_t": ctypes.c_uint8, "float": ctypes.c_float, "double": ctypes.c_double,
                  "uint64_t *": POINTER(ctypes.c_uint64), "const float *": POINTER(ctypes.c_float)}


def engine_c_type(c_type: str):
    """A type of the engine's header: the renderer is opaque, its structs and callbacks by name."""
    c_type = re.sub(r"\s*\*\s*", " *", c_type.strip())
    bare = c_type.removeprefix("const ").rstrip(" *")
    if bare == "rered_renderer":
        return ctypes.c_void_p
    if bare in _engine.STRUCTS:
        return POINTER(_engine.STRUCTS[bare]) if c_type.endswith("*") else _engine.STRUCTS[bare]
    return _engine.CALLBACKS.get(bare) or ENGINE_C_TYPES.get(c_type) or ctypes_of(c_type)


def declarations(text: str):
    """'type name' pieces -> (ctypes type, name); 'type name[N]' is an array (a pointer when a
    parameter)."""
    for part in filter(None, (piece.strip() for piece in text.split(","))):
        found = re.fullmatch(r"(.+?)(\w+)(?:\[(\d+)\])?", part)
        yield engine_c_type(found[1]), found[2], int(found[3]) if found[3] else None


def engine_header():
    return re.sub(r"/\*.*?\*/", "", ENGINE_HEADER.read_text(), flags=re.S)


def test_the_engine_functions_structs_and_callbacks_the_package_uses_are_the_headers():
    header = engine_header()
    functions = {
        name: (None if result.strip() == "void" else engine_c_type(result),
               [c_type if count is None else POINTER(c_type) for c_type, _, count in declarations(arguments)]
               if arguments.strip() != "void" else [])
        for result, name, arguments in re.findall(r"^([\w ]+?\s*\*?)\s*(rered_render_\w+)\(([^)]*)\);", header, re.M)
    }
    assert len(functions) > len(_engine.PROTOTYPES)
    for name, prototype in _engine.PROTOTYPES.items():
        assert functions[name] == (prototype[0], list(prototype[1])), name

    structs = {name: body for name, body in re.findall(r"typedef struct (\w+) \{(.*?)\} \1;", header, re.S)}
    assert set(structs) == set(_engine.STRUCTS)
    for name, fields in structs.items():
        declared = [(field, c_type if count is None else c_type * count)
                    for c_type, field, count in declarations(fields.replace(";", ","))]
        assert declared == _engine.STRUCTS[name]._fields_, name

    callbacks = re.findall(r"typedef\s+([\w ]+?)\s*\(\*(\w+)\)\(([^)]*)\);", header)
    assert {name for _, name, _ in callbacks} == set(_engine.CALLBACKS)
    for result, name, arguments in callbacks:
        function = _engine.CALLBACKS[name]
        assert (engine_c_type(result), [c_type for c_type, _, _ in declarations(arguments)]) == (
            function._restype_, list(function._argtypes_)), name


def test_the_engine_constants_are_the_headers():
    header = engine_header()
    defined = dict(re.findall(r"#define\s+(RERED_RENDER_\w+|RERED_FORMAT_\w+)\s+(\d+)", header))
    assert [int(defined[f"RERED_RENDER_{name}"]) for name in ("OK", "FAILED", "STOPPED", "PIPE_CLOSED",
                                                                 "WRITE_FAILED")] == [
        _engine.OK, _engine.FAILED, _engine.STOPPED, _engine.PIPE_CLOSED, _engine.WRITE_FAILED]
    assert int(defined["RERED_RENDER_STEMS"]) == _engine.STEMS
    rered_h = (REPOSITORY / "include" / "rered" / "rered.h").read_text()
    unknown = re.search(r"#define\s+RERED_LENGTH_UNKNOWN\s+(\w+)", rered_h)[1]
    assert int(unknown.rstrip("uU"), 0) == _engine.LENGTH_UNKNOWN
