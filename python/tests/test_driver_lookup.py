"""The render engine renders with the synthesizer driver the library plays with: in each
layout, the one file both map, or neither when there is none."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import DEMO_SONG, REPOSITORY, TIM_GM
from rered import _engine, _library, low

# Prints whether the engine found a driver, the library's hosted start, and the driver files mapped.
SHOW = """
import sys
from rered import ReredError, _engine, low
lib = low.library()
try:
    _engine.renderer()
    print("made")
except ReredError as error:
    print(error)
assert lib.SQPOPEN(sys.argv[1].encode(), None) in (0, 1)
started = lib.SQPPLAYSTART(0x7FFE, 0)
with open("/proc/self/maps") as maps:
    mapped = {line.split(None, 5)[5].strip() for line in maps if line.rstrip().endswith("ZOVAVODU.DRV")}
print(started)
print(";".join(sorted(mapped)))
lib.SQPPLAYSTOP()
lib.SQPCLOSE()
"""

DRIVER_FILE = "ZOVAVODU.DRV"
DRIVER = os.path.join(os.path.dirname(low.library_path()), DRIVER_FILE)
OUTPUT_CANNOT_OPEN = -2  # SQPPLAYSTART when no driver is found


def place(where, as_folder=False):
    if as_folder:
        os.makedirs(os.path.join(where, DRIVER_FILE))
    else:
        os.makedirs(where, exist_ok=True)
        shutil.copy(DRIVER, os.path.join(where, DRIVER_FILE))


@pytest.mark.parametrize("layout, configured, expected", [
    ({"lib"}, False, "lib"),
    ({"lib/rered"}, False, "lib/rered"),
    ({"lib", "lib/rered"}, False, "lib"),
    ({"lib folder", "lib/rered"}, False, "lib/rered"),
    ({"lib", "configured"}, True, "configured"),
    ({"lib"}, True, None),
    (set(), False, None),
])
def test_the_engine_and_the_library_pick_the_same_driver(tmp_path, own_profile, layout, configured, expected):
    (own_profile / "ZOVAVODU.INI").write_text(f"[VudOzaruvSetup]\nSoundFont={TIM_GM}\n")
    library = tmp_path / "lib" / _library.SONAME
    library.parent.mkdir()
    shutil.copy(os.path.realpath(low.library_path()), library)
    shutil.copy(os.path.realpath(_engine.engine_path()), library.parent / _engine.ENGINE_FILE)
    platform = os.path.join(os.path.dirname(low.library_path()), "librered-platform.so.1")
    shutil.copy(os.path.realpath(platform), library.parent / "librered-platform.so.1")
    for where in layout:
        folder, _, kind = where.partition(" ")
        place(str(tmp_path / folder), as_folder=kind == "folder")
    environment = {k: v for k, v in os.environ.items() if k not in ("RERED_BUILD_DIR", "RERED_DRIVER_DIR")}
    environment.update(RERED_LIBRARY=str(library), PYTHONPATH=str(REPOSITORY / "python"))
    if configured:
        (tmp_path / "configured").mkdir(exist_ok=True)
        environment["RERED_DRIVER_DIR"] = str(tmp_path / "configured")
    run = subprocess.run([sys.executable, "-c", SHOW, str(DEMO_SONG)], env=environment, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    made, started, mapped = run.stdout.split("\n")[:3]
    if expected is None:
        assert made.startswith(f"cannot render: {DRIVER_FILE} is ")
        assert (started, mapped) == (str(OUTPUT_CANNOT_OPEN), "")
    else:
        want = os.path.realpath(tmp_path / expected / DRIVER_FILE)
        assert (made, started, mapped) == ("made", "0", want)
