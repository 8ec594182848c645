#!/usr/bin/python3
"""What keeping the notes costs: the batch bench's corpus songs rendered to FLAC without notes
and with a CSV notes file, one after the other, in this process; prints the CPU seconds of each
way, summed, and their ratio. Nothing here fails on a time.

    bench/notes_cost.py [BUILD_DIR] [--songs N] [--corpus DIR] [--rounds N]
        (BUILD_DIR default: build/release; DIR default: the shared corpus beside the repository)
"""
import argparse
import os
import resource
import sys
import tempfile

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default=os.path.join(REPOSITORY, "build", "release"))
    parser.add_argument("--corpus", default=os.path.join(os.path.dirname(REPOSITORY), "shared", "corpus"))
    parser.add_argument("--songs", type=int, default=40)
    parser.add_argument("--rounds", type=int, default=1)
    options = parser.parse_args()
    os.environ.setdefault("RERED_BUILD_DIR", os.path.abspath(options.build_dir))
    sys.path.insert(0, os.path.join(REPOSITORY, "python"))
    import rered
    from batch_render import pick_songs

    songs = pick_songs(options.corpus, options.songs)
    plain = kept = audio = 0.0
    notes = 0
    with tempfile.TemporaryDirectory() as folder:
        out, csv = os.path.join(folder, "song.flac"), os.path.join(folder, "notes.csv")
        for _ in range(options.rounds):
            for path in songs:
                try:
                    started = cpu_seconds()
                    result = rered.render(path, out)
                    plain += cpu_seconds() - started
                    started = cpu_seconds()
                    rered.render(path, out, notes=csv)
                    kept += cpu_seconds() - started
                except (rered.ReredError, OSError, ValueError):
                    continue  # a song the render refuses (its length cannot be counted, say)
                audio += result.frames / result.rate
                with open(csv, encoding="utf-8") as rows:
                    notes += sum(1 for row in rows if row.startswith("note,"))
    print(f"{len(songs)} songs, {audio / 3600:.2f} hours of audio, {notes} notes, {options.rounds} round(s)")
    print(f"without notes: {plain:.1f} CPU s; with a notes file: {kept:.1f} CPU s; ratio {kept / plain:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
