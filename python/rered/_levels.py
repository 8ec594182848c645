"""The 10 ms level frames of a render as a file: .npz (needs numpy) or .json."""
import importlib.util
import json
import os

STEP_MS = 10


def check_levels_path(path: str):
    if not path.endswith((".npz", ".json")):
        raise ValueError(f"level frames go to a .npz or .json file, not {path!r}")
    if path.endswith(".npz") and importlib.util.find_spec("numpy") is None:
        raise ValueError(f"level frames in {path!r} need numpy; name a .json file instead")


def save_levels(path, frames: bytes, channels: int = 16):
    """frames: 16 levels (0..127) a 10 ms step, step after step. The .npz holds `levels`, an
    array of steps x 16 bytes, and `step_ms`; the .json the same as lists."""
    path = os.fspath(path)
    check_levels_path(path)
    if path.endswith(".npz"):
        import numpy

        levels = numpy.frombuffer(frames, dtype=numpy.uint8).reshape(-1, channels)
        numpy.savez_compressed(path, levels=levels, step_ms=STEP_MS)
    else:
        rows = [list(frames[i:i + channels]) for i in range(0, len(frames), channels)]
        with open(path, "w", encoding="utf-8") as out:
            json.dump({"step_ms": STEP_MS, "levels": rows}, out, separators=(",", ":"))
