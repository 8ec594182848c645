#!/usr/bin/python3
"""How many songs reach full scale with the driver's peak limiter on and off, and what the
limiter costs in render time: every song of a folder rendered twice by `rered render` to raw
16-bit samples, once per profile.

    bench/limiter_corpus.py BUILD_DIR [SONG_DIR] [--rate HZ]
"""
import argparse
import array
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

FULL_SCALE = 32767


def songs_in(folder):
    return sorted(p for p in pathlib.Path(folder).rglob("*")
                  if p.suffix.lower() in (".mid", ".midi", ".kar", ".rmi") and "parser-fixtures" not in p.parts)


def render(rered, song, rate, env):
    """The song's peak sample and how many samples sit at full scale; None when it is refused."""
    done = subprocess.run([rered, "render", "-q", str(song), "-T", "raw", "-o", "-", "--rate", str(rate)],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    if done.returncode != 0:
        return None
    samples = array.array("h")
    samples.frombytes(done.stdout[:len(done.stdout) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    peak = max(max(samples, default=0), -min(samples, default=0))
    at_full_scale = samples.count(FULL_SCALE) + samples.count(-FULL_SCALE) + samples.count(-FULL_SCALE - 1)
    return peak, at_full_scale, len(samples) // 2


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("songs", nargs="?", default=str(pathlib.Path(__file__).resolve().parents[2] / "shared" / "corpus"))
    parser.add_argument("--rate", type=int, default=44100)
    args = parser.parse_args()
    rered = str(pathlib.Path(args.build) / "out" / "rered")
    songs = songs_in(args.songs)
    if not songs:
        sys.exit(f"no songs in {args.songs}")

    results = {}
    with tempfile.TemporaryDirectory() as work:
        for name, profile in (("limiter on", ""), ("limiter off", "[VudOzaruvSetup]\nLimiter=0\n")):
            folder = pathlib.Path(work) / name.replace(" ", "-")
            folder.mkdir()
            (folder / "ZOVAVODU.INI").write_text(profile)
            env = dict(os.environ, RERED_CONFIG_DIR=str(folder))
            wall, cpu = time.monotonic(), child_cpu_seconds()
            rendered = {song: render(rered, song, args.rate, env) for song in songs}
            results[name] = (rendered, time.monotonic() - wall, child_cpu_seconds() - cpu)

    print(f"{len(songs)} songs from {args.songs}, {args.rate} Hz, default gain (refused songs are left out)")
    for name, (rendered, wall, cpu) in results.items():
        ok = [r for r in rendered.values() if r is not None]
        frames = sum(r[2] for r in ok)
        clipped = [r for r in ok if r[1] > 0]
        print(f"{name:12s} songs at full scale {len(clipped):3d} of {len(ok)}, full-scale samples {sum(r[1] for r in ok):9d}, "
              f"render {wall:7.1f} s wall {cpu:7.1f} s CPU, {frames / args.rate / cpu:6.1f} x real time per CPU second")
    on, off = results["limiter on"], results["limiter off"]
    print(f"limiter's cost: {on[2] / off[2]:.3f} x the CPU time without it")


if __name__ == "__main__":
    main()
