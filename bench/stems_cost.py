#!/usr/bin/python3
"""What stems cost: corpus songs rendered in this process as the mix alone, then with every
channel's stems from the same pass into a folder, in FLAC and in WAV, and with the stems as
float32 arrays beside a WAV mix. Prints the CPU seconds of each way, song by song and summed, and
the ratio to the mix alone. CPU seconds, not wall time, since the machine is shared; the
renders run in this process, so its own CPU time is theirs. Nothing here fails on a time.

    bench/stems_cost.py [BUILD_DIR] [--songs N] [--corpus DIR] [--driver-dir DIR]
        (BUILD_DIR default: build/release; DIR default: the shared corpus beside the repository;
         --driver-dir renders with another build's ZOVAVODU.DRV, to weigh a variant of it)
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(REPOSITORY, "build", "release"))
    parser.add_argument("--songs", type=int, default=20)
    parser.add_argument("--corpus", default=os.path.join(REPOSITORY, "..", "shared", "corpus"))
    parser.add_argument("--driver-dir")
    options = parser.parse_args()
    os.environ["RERED_BUILD_DIR"] = os.path.abspath(options.build_dir)
    if options.driver_dir:
        os.environ["RERED_DRIVER_DIR"] = os.path.abspath(options.driver_dir)
    sys.path.insert(0, os.path.join(REPOSITORY, "python"))
    sys.path.insert(0, os.path.join(REPOSITORY, "bench"))
    import rered
    from batch_render import pick_songs

    songs = pick_songs(options.corpus, options.songs)
    work = tempfile.mkdtemp(prefix="rered-stems-bench-")
    # (the mix's file, what else): FLAC is what the batch writes; WAV leaves the encoding out,
    # which for a dozen stems can cost more than the synthesis.
    ways = {
        "FLAC mix alone": ("mix.flac", {}),
        "FLAC mix + FLAC stems": ("mix.flac", {"stems": os.path.join(work, "stems")}),
        "WAV mix alone": ("mix.wav", {}),
        "WAV mix + WAV stems": ("mix.wav", {"stems": os.path.join(work, "stems")}),
        "WAV mix + stem arrays": ("mix.wav", {"stems": True}),
    }
    cpu = {way: 0.0 for way in ways}
    audio_seconds = 0.0
    try:
        print(f"{len(songs)} songs; CPU seconds of each way", file=sys.stderr)
        for song in songs:
            times = []
            for way, (mix, extra) in ways.items():
                started = time.process_time()
                result = rered.render(song, os.path.join(work, mix), rate=44100, **extra)
                spent = time.process_time() - started
                cpu[way] += spent
                times.append(spent)
            audio_seconds += result.frames / result.rate
            shown = " ".join(f"{spent:6.2f}" for spent in times)
            print(f"  {os.path.basename(song)[:40]:40} {result.frames / result.rate:7.1f} s audio  {shown}"
                  f"  stems {len(result.stems)}", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(songs)} songs, {audio_seconds / 3600:.3f} hours of audio"
          + (f", driver from {options.driver_dir}" if options.driver_dir else ""))
    print(f"{'how':24} {'cpu s':>8} {'x its mix alone':>16} {'audio s per cpu s':>18}")
    for way, spent in cpu.items():
        base = cpu[way.split(" ")[0] + " mix alone"]
        print(f"{way:24} {spent:8.2f} {spent / base:15.2f}x {audio_seconds / spent:18.1f}")


if __name__ == "__main__":
    main()
