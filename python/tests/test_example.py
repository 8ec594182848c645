import os
import subprocess
import sys

import smf
from conftest import REPOSITORY, sound_info


def test_the_python_example_renders_a_song(write_file, tmp_path):
    song = write_file("song.mid", smf.song([(0, 60, 0, 48), (4, 67, 0, 960)], title="Example"))
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    run = subprocess.run([sys.executable, str(REPOSITORY / "examples" / "python" / "render_song.py"), str(song),
                          str(tmp_path / "song.flac")], env=environment, capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    assert lines[0] == "Example: MIDI, 1.0 s, 120 bpm"
    assert lines[1].startswith(f"wrote {tmp_path / 'song.flac'}: 2.5 s at 44100 Hz") and "busiest channel 5" in lines[1]
    assert sound_info(tmp_path / "song.flac")[:2] == (44100, 2)
