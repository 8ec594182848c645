#!/usr/bin/python3
"""Runs the C render example and `rered render` on one song and checks that both wrote the same
audio: equal WAV headers and every sample within one step of 16 bits (the two round floats to
integers differently), with sound in it.

    same_audio.py RENDER_WAV RERED SONG WORK_DIR
"""
import pathlib
import subprocess
import sys

import numpy


def main(example: str, rered: str, song: str, work: str) -> int:
    folder = pathlib.Path(work)
    folder.mkdir(parents=True, exist_ok=True)
    ours, theirs = folder / "example.wav", folder / "rered.wav"
    subprocess.run([example, song, str(ours)], check=True)
    subprocess.run([rered, "render", song, "-o", str(theirs), "-q"], check=True)
    a, b = ours.read_bytes(), theirs.read_bytes()
    if a[:44] != b[:44]:
        print(f"the WAV headers differ:\n  {a[:44].hex()}\n  {b[:44].hex()}")
        return 1
    left = numpy.frombuffer(a, dtype="<i2", offset=44).astype(numpy.int32)
    right = numpy.frombuffer(b, dtype="<i2", offset=44).astype(numpy.int32)
    largest = int(numpy.abs(left - right).max())
    peak = int(numpy.abs(right).max())
    print(f"{len(left) // 2} frames each, largest difference {largest}, peak {peak}")
    if largest > 1 or peak <= 1000:
        return 1
    ours.unlink()
    theirs.unlink()
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
