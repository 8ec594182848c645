import os
import subprocess
import sys

from conftest import REPOSITORY
from rered import low

SHOW = "import rered.low; print(rered.low.library_path())"


def lookup(**variables):
    environment = {k: v for k, v in os.environ.items() if k not in ("RERED_LIBRARY", "RERED_BUILD_DIR")}
    environment.update(variables, PYTHONPATH=str(REPOSITORY / "python"))
    return subprocess.run([sys.executable, "-c", SHOW], env=environment, capture_output=True, text=True)


def test_the_environment_names_the_library_and_a_wrong_name_is_not_passed_over(tmp_path):
    built = low.library_path()
    build_dir = os.path.dirname(os.path.dirname(built))
    assert lookup(RERED_LIBRARY=built).stdout.strip() == built
    assert lookup(RERED_BUILD_DIR=build_dir).stdout.strip() == built
    for variable, value in [("RERED_LIBRARY", str(tmp_path / "librered.so")), ("RERED_BUILD_DIR", str(tmp_path))]:
        run = lookup(**{variable: value})
        assert run.returncode != 0 and "LibraryNotFound" in run.stderr and f"${variable}" in run.stderr
