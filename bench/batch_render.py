#!/usr/bin/python3
"""Rendering a collection: 40 corpus songs (FLAC, 44100 Hz, level frames) rendered one after
the other in one process, then by rered.batch with two local processes, then on a two-worker
Dask LocalCluster. Prints audio-hours per wall-hour and the speed-ups, and checks
that every way gives the same audio. Nothing here fails on a time.

    bench/batch_render.py [BUILD_DIR] [--songs N] [--corpus DIR] [--stems]
        (BUILD_DIR default: build/release; DIR default: the shared corpus beside the repository;
         --stems: each song's stems too, as FLAC in NAME.stems/)
"""
import argparse
import filecmp
import glob
import os
import resource
import shutil
import sys
import tempfile
import time

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pick_songs(corpus, count):
    """count songs spread evenly over the sorted corpus, among those the library loads itself."""
    import rered

    candidates = []
    for path in sorted(glob.glob(os.path.join(corpus, "**", "*.mid"), recursive=True)):
        try:
            with rered.open(path) as song:
                if song.kind is not rered.Kind.MEDIA:
                    candidates.append(path)
        except rered.ReredError:
            continue  # the corpus holds deliberately broken files
    if len(candidates) < count:
        sys.exit(f"only {len(candidates)} usable songs in {corpus}")
    return [candidates[i * len(candidates) // count] for i in range(count)]


def sequential(songs, out_dir, stems=False):
    import rered

    root = os.path.commonpath([os.path.dirname(song) for song in songs])
    audio_seconds = 0.0
    for song in songs:
        stem = os.path.join(out_dir, os.path.splitext(os.path.relpath(song, root))[0])
        os.makedirs(os.path.dirname(stem), exist_ok=True)
        result = rered.render(song, stem + ".flac", rate=44100, levels_path=stem + ".levels.npz",
                              stems=stem + ".stems" if stems else None)
        audio_seconds += result.frames / result.rate
    return audio_seconds


def same_audio(first, second):
    outputs = glob.glob(os.path.join(first, "**", "*.flac"), recursive=True)
    same = sum(filecmp.cmp(path, os.path.join(second, os.path.relpath(path, first)), shallow=False)
               for path in outputs)
    return f"{same}/{len(outputs)}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(REPOSITORY, "build", "release"))
    parser.add_argument("--songs", type=int, default=40)
    parser.add_argument("--corpus", default=os.path.join(REPOSITORY, "..", "shared", "corpus"))
    parser.add_argument("--stems", action="store_true")
    options = parser.parse_args()
    os.environ["RERED_BUILD_DIR"] = os.path.abspath(options.build_dir)
    sys.path.insert(0, os.path.join(REPOSITORY, "python"))
    import distributed

    from rered import batch

    songs = pick_songs(options.corpus, options.songs)
    work = tempfile.mkdtemp(prefix="rered-batch-bench-")
    rows = []

    def cpu_seconds():
        # This process and every finished process below it: the render children, and the
        # Dask workers with theirs once the cluster has closed.
        own, children = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
        return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime

    def measure(name, run):
        load, cpu = os.getloadavg()[0], cpu_seconds()
        started = time.perf_counter()
        audio_seconds = run(os.path.join(work, name))
        wall = time.perf_counter() - started
        rows.append((name, wall, cpu_seconds() - cpu, audio_seconds, load, os.getloadavg()[0]))
        print(f"  {name}: {wall:.1f} s", file=sys.stderr)

    def many(**batch_options):
        def run(out_dir):
            summary = batch.render_many(songs, out_dir, stems=options.stems, **batch_options)
            if summary.failed:
                sys.exit(summary.text())
            return summary.audio_seconds
        return run

    try:
        print(f"{len(songs)} songs, {os.cpu_count()} cores; rendering...", file=sys.stderr)
        measure("sequential, one process", lambda out_dir: sequential(songs, out_dir, options.stems))
        measure("batch, jobs=2", many(jobs=2))

        def on_cluster(out_dir):
            with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, distributed.Client(cluster) as client:
                return many(client=client)(out_dir)

        measure("Dask LocalCluster, 2 workers", on_cluster)
    finally:
        results = {name: os.path.join(work, name) for name, *_ in rows}
        reference = results.get("sequential, one process")
        base = rows[0][1] if rows else 0
        print(f"{'how':30} {'wall s':>7} {'cpu s':>7} {'cores busy':>10} {'audio h':>8} {'audio-h/wall-h':>15} "
              f"{'speed-up':>9} {'load before/after':>18} {'same audio':>11}")
        for name, wall, cpu, audio_seconds, before, after in rows:
            print(f"{name:30} {wall:7.1f} {cpu:7.1f} {cpu / wall:10.2f} {audio_seconds / 3600:8.3f} "
                  f"{audio_seconds / wall:15.1f} {base / wall:8.2f}x {before:8.2f}/{after:<9.2f} "
                  f"{same_audio(reference, results[name]):>11}")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
