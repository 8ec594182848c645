"""Rendering whole collections: one task per song, each song rendered in a fresh process of its
own, side by side on this machine or on the workers of a Dask cluster.

    python -m rered.batch IN_DIR OUT_DIR [--scheduler ADDRESS] [--jobs N] [--format flac]
                          [--rate HZ] [--soundfont FILE] [--gain G] [--reverb on|off] [--chorus on|off]
                          [--polyphony N] [--limiter on|off] [--max-length S] [--no-meters] [--stems] [--notes]

Beside each audio file go its 10 ms level frames (NAME.levels.npz, or .json where numpy is
missing) and, with --notes, its notes as they sound (NAME.notes.csv), and OUT_DIR/manifest.jsonl
holds a row per song: input, output, levels, notes, length_ms (the library's, first track's
tempo map), playing_length_ms (what is rendered), title, peak, seconds, frames, rate, soundfont (the file
the synthesizer loaded), stems (with --stems: the files of NAME.stems/, each MIDI channel's own
audio before the limiter), error. A rerun skips the songs the manifest marks done, so
an interrupted run resumes. Dask is imported only when a cluster is asked for.
"""
import argparse
import concurrent.futures
import importlib.util
import json
import os
import shutil
import signal
import site
import subprocess
import sys
import threading
import time
import uuid
from dataclasses import dataclass, field
from typing import List

from ._render import check_options, formats
from ._render_one import partial_name

MANIFEST = "manifest.jsonl"
SONG_SUFFIXES = (".mid", ".midi", ".kar", ".rmi")
_PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@dataclass
class Summary:
    rows: List[dict]  # one manifest row per input, in the order given
    rendered: int = 0
    skipped: int = 0  # done by an earlier run
    failed: int = 0
    audio_seconds: float = 0.0  # of the songs rendered now
    wall_seconds: float = 0.0
    failures: List[dict] = field(default_factory=list)

    def audio_hours_per_wall_hour(self) -> float:
        return self.audio_seconds / self.wall_seconds if self.wall_seconds > 0 else 0.0

    def text(self) -> str:
        lines = [f"{self.rendered} songs rendered, {self.skipped} done before, {self.failed} failed; "
                 f"{self.audio_seconds / 3600:.2f} hours of audio in {self.wall_seconds:.1f} s, "
                 f"{self.audio_hours_per_wall_hour():.1f} audio-hours per wall-hour"]
        for row in self.failures:
            error = row["error"]
            error = error[len(row["input"]) + 2:] if error.startswith(row["input"] + ": ") else error
            lines.append(f"failed: {row['input']}: {error}")
        return "\n".join(lines)


def _child_environment() -> dict:
    """This process's environment, with this very package on the child's path unless it is
    installed where every Python looks anyway."""
    environment = dict(os.environ)
    if _PACKAGE_PARENT not in site.getsitepackages() + [site.getusersitepackages()]:
        environment["PYTHONPATH"] = os.pathsep.join(filter(None, [_PACKAGE_PARENT, environment.get("PYTHONPATH")]))
    return environment


class _Children:
    """The render processes this process runs now, so an interrupted run can stop them."""

    def __init__(self):
        self._lock = threading.Lock()
        self._running = set()

    def run(self, command: list) -> subprocess.CompletedProcess:
        with subprocess.Popen(command, env=_child_environment(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, errors="replace") as child:
            with self._lock:
                self._running.add(child)
            try:
                stdout, stderr = child.communicate()
            finally:
                with self._lock:
                    self._running.discard(child)
        return subprocess.CompletedProcess(command, child.returncode, stdout, stderr)

    def stop(self):
        """Asks each to end; each removes what it wrote."""
        with self._lock:
            for child in self._running:
                child.terminate()


_children = _Children()


def _render_task(task: dict) -> dict:
    """Renders one song in a child process and gives its manifest row; runs on the worker."""
    started = time.perf_counter()
    # Each attempt writes under names of its own, so a retry elsewhere never shares a file.
    attempt = dict(task, parent=os.getpid(), partial=uuid.uuid4().hex)
    child = _children.run([sys.executable, "-m", "rered._render_one", json.dumps(attempt)])
    lines = child.stdout.strip().splitlines()
    try:
        facts = json.loads(lines[-1]) if lines else None
    except ValueError:
        facts = None
    if not isinstance(facts, dict):
        why = f"died by signal {-child.returncode}" if child.returncode < 0 else f"ended with {child.returncode}"
        facts = {"error": f"the render process {why}: {child.stderr.strip()[-500:]}"}
        for path in (task["output"], task["levels"], task.get("notes")):
            if path and os.path.exists(partial_name(path, attempt["partial"])):
                os.remove(partial_name(path, attempt["partial"]))
        if task.get("stems"):
            shutil.rmtree(partial_name(task["stems"], attempt["partial"]), ignore_errors=True)
    return _row(task, facts, time.perf_counter() - started)


def _row(task: dict, facts: dict, seconds: float) -> dict:
    error = facts.get("error")
    return {"input": task["input"], "output": None if error else task["output"],
            "levels": None if error else task["levels"], "notes": None if error else task.get("notes"),
            "length_ms": facts.get("length_ms"), "playing_length_ms": facts.get("playing_length_ms"),
            "title": facts.get("title"), "peak": facts.get("peak"), "seconds": round(seconds, 3),
            "frames": facts.get("frames"), "rate": facts.get("rate"), "soundfont": facts.get("soundfont"),
            "stems": None if error else facts.get("stems"), "error": error}


def _plan(inputs, out_dir: str, fmt: str, meters: bool, stems: bool, render_options: dict,
          notes: bool = False) -> List[dict]:
    """A render task per input; outputs keep the inputs' folders below their common parent."""
    paths = list(dict.fromkeys(os.path.abspath(os.fspath(path)) for path in inputs))
    if not paths:
        return []
    root = os.path.commonpath([os.path.dirname(path) for path in paths])
    levels_suffix = ".levels.npz" if importlib.util.find_spec("numpy") is not None else ".levels.json"
    tasks, taken = [], {}
    for path in paths:
        stem = os.path.join(out_dir, os.path.splitext(os.path.relpath(path, root))[0])
        output = stem + "." + fmt
        if output in taken:
            raise ValueError(f"{path} and {taken[output]} would both be rendered into {output}")
        taken[output] = path
        tasks.append({"input": path, "output": output, "fmt": fmt, "options": render_options,
                      "levels": stem + levels_suffix if meters else None, "stems": stem + ".stems" if stems else None,
                      "notes": stem + ".notes.csv" if notes else None})
    return tasks


def _read_manifest(path: str) -> dict:
    """The last row of each input; a line cut short by an interruption is passed over."""
    rows = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as manifest:
            for line in manifest:
                try:
                    row = json.loads(line)
                    rows[row["input"]] = row
                except (ValueError, KeyError, TypeError):
                    continue
    return rows


def _done(row: dict, task: dict) -> bool:
    return (row is not None and row.get("error") is None and row.get("output") == task["output"]
            and os.path.exists(task["output"])
            and all(task.get(kind) is None or row.get(kind) == task[kind] and os.path.exists(task[kind])
                    for kind in ("levels", "notes"))
            and (task["stems"] is None or isinstance(row.get("stems"), list)
                 and all(os.path.exists(path) for path in row["stems"])))


def _by_size(task: dict) -> int:
    # Longest first, by file size, so no long song starts last while the other workers idle.
    try:
        return -os.path.getsize(task["input"])
    except OSError:
        return 0


class _Progress:
    """One line on standard error that counts finished songs, when that is a terminal."""

    def __init__(self, total: int, shown: bool):
        self.total, self.done, self.failed = total, 0, 0
        self.shown = shown and sys.stderr.isatty()
        self._draw()

    def count(self, row: dict):
        self.done += 1
        self.failed += row["error"] is not None
        self._draw()

    def _draw(self):
        if self.shown:
            filled = 40 * self.done // max(self.total, 1)
            end = "\n" if self.done == self.total else ""
            sys.stderr.write(f"\r[{'#' * filled:<40}] {self.done}/{self.total} songs, {self.failed} failed{end}")
            sys.stderr.flush()


def _run_local(tasks, jobs, record, show_progress):
    progress = _Progress(len(tasks), show_progress)
    # Threads only wait on the child processes, which do the work.
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(_render_task, task): task for task in tasks}
        try:
            for future in concurrent.futures.as_completed(futures):
                row = future.result()
                record(row)
                progress.count(row)
        except BaseException:
            pool.shutdown(wait=False, cancel_futures=True)
            _children.stop()
            raise


def _run_on_cluster(tasks, client, record, show_progress):
    import distributed

    own_client = isinstance(client, str)
    if own_client:
        client = distributed.Client(client)
    try:
        futures = client.map(_render_task, tasks, pure=False)
        task_of = dict(zip(futures, tasks))
        bar = None
        if show_progress and sys.stdout.isatty():  # Dask draws its bar on standard output
            bar = threading.Thread(target=distributed.progress, args=(futures,), daemon=True)
            bar.start()
        for future in distributed.as_completed(futures):
            if future.status == "finished":
                record(future.result())
            else:
                record(_row(task_of[future], {"error": f"the task failed on the cluster: {future.exception()!r}"}, 0))
        if bar is not None:
            bar.join()
            print()
    finally:
        if own_client:
            client.close()


def render_many(inputs, out_dir, *, fmt: str = "flac", meters: bool = True, stems: bool = False, notes: bool = False,
                client=None, jobs: int = None, progress: bool = False, **render_options) -> Summary:
    """Renders every input into out_dir, each song in a process of its own: `jobs` at a time here
    (default: the number of cores), or on a Dask cluster when client is a
    dask.distributed.Client or a scheduler address (inputs and out_dir on paths every worker
    sees). render_options are rered.render's (rate, soundfont, gain, reverb, chorus, polyphony,
    limiter, tail_ms, max_length), checked before any work. stems: each song's stems (rered.render's)
    in NAME.stems/ beside its audio, listed in its row. notes: also NAME.notes.csv, the notes as
    they sound at the audio's frames. Songs the manifest marks done are skipped; a song that
    fails gets an error row."""
    if render_options.get("soundfont") is not None:
        render_options["soundfont"] = os.path.abspath(render_options["soundfont"])
    check_options(fmt=fmt, **render_options)
    out_dir = os.path.abspath(os.fspath(out_dir))
    tasks = _plan(inputs, out_dir, fmt, meters, stems, render_options, notes)
    manifest_path = os.path.join(out_dir, MANIFEST)
    known = _read_manifest(manifest_path)
    todo = sorted((task for task in tasks if not _done(known.get(task["input"]), task)), key=_by_size)
    summary = Summary(rows=[], skipped=len(tasks) - len(todo))
    for task in todo:
        os.makedirs(os.path.dirname(task["output"]), exist_ok=True)

    started = time.perf_counter()
    with open(manifest_path, "a", encoding="utf-8") as manifest:
        def record(row):
            # Each row is written as it comes, so an interrupted run keeps what it finished.
            manifest.write(json.dumps(row) + "\n")
            manifest.flush()
            known[row["input"]] = row
            if row["error"] is None:
                summary.rendered += 1
                summary.audio_seconds += row["frames"] / row["rate"]
            else:
                summary.failed += 1
                summary.failures.append(row)

        if todo and client is None:
            _run_local(todo, jobs or os.cpu_count() or 1, record, progress)
        elif todo:
            _run_on_cluster(todo, client, record, progress)
    summary.wall_seconds = time.perf_counter() - started

    # One row per input from now on, the newest, in the order given; rows of inputs not given
    # this time stay behind them.
    summary.rows = [known.pop(task["input"]) for task in tasks]
    temporary = manifest_path + ".new"
    with open(temporary, "w", encoding="utf-8") as compact:
        for row in summary.rows + list(known.values()):
            compact.write(json.dumps(row) + "\n")
    os.replace(temporary, manifest_path)
    return summary


def _songs_in(folder: str) -> List[str]:
    found = []
    for parent, _, names in os.walk(folder):
        found += [os.path.join(parent, name) for name in names if name.lower().endswith(SONG_SUFFIXES)]
    return sorted(found)


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m rered.batch", description=(
        "Renders every MIDI file below IN_DIR into OUT_DIR, each song in a process of its own, "
        "and keeps a manifest there; a rerun skips what is done."))
    parser.add_argument("in_dir", metavar="IN_DIR")
    parser.add_argument("out_dir", metavar="OUT_DIR")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a Dask scheduler, e.g. tcp://host:8786")
    parser.add_argument("--jobs", type=int, metavar="N", help="songs at a time on this machine (default: cores)")
    parser.add_argument("--format", default="flac", choices=formats())
    parser.add_argument("--rate", type=int, metavar="HZ", help="(default: 48000 for opus, else 44100)")
    parser.add_argument("--soundfont", metavar="FILE")
    parser.add_argument("--gain", type=float, metavar="G", help="0 to 10, 1 the normal level")
    for switch in ("reverb", "chorus", "limiter"):
        parser.add_argument(f"--{switch}", choices=["on", "off"])
    parser.add_argument("--polyphony", type=int, metavar="N", help="voices at once, 16 to 4096")
    parser.add_argument("--max-length", type=int, metavar="S",
                        help="stop each song after S seconds; a song whose length cannot be counted needs it")
    parser.add_argument("--no-meters", dest="meters", action="store_false", help="no level frames")
    parser.add_argument("--stems", action="store_true",
                        help="also each MIDI channel's own audio before the limiter, in NAME.stems/ beside the song")
    parser.add_argument("--notes", action="store_true",
                        help="also NAME.notes.csv: the notes as they sound, at the frames of the audio")
    options = parser.parse_args(argv)
    if not os.path.isdir(options.in_dir):
        parser.error(f"{options.in_dir} is not a folder")
    if options.jobs is not None and options.jobs < 1:
        parser.error("--jobs needs a number of 1 or more")
    songs = _songs_in(options.in_dir)
    try:
        switches = {name: getattr(options, name) == "on" for name in ("reverb", "chorus", "limiter")
                    if getattr(options, name) is not None}
        summary = render_many(songs, options.out_dir, fmt=options.format, meters=options.meters,
                              stems=options.stems, notes=options.notes, client=options.scheduler, jobs=options.jobs,
                              progress=True, rate=options.rate,
                              soundfont=options.soundfont, gain=options.gain, polyphony=options.polyphony,
                              max_length=options.max_length, **switches)
    except (ValueError, OSError) as error:
        parser.error(str(error))
    except KeyboardInterrupt:
        print(f"{parser.prog}: interrupted; {os.path.join(options.out_dir, MANIFEST)} holds the songs finished, "
              "and a rerun renders the others", file=sys.stderr)
        return 128 + signal.SIGINT
    print(summary.text())
    return 1 if summary.failed else 0


if __name__ == "__main__":
    # Run as the package's module, not as __main__, so a cluster is sent the tasks by their
    # names in the package rather than by value with this module's state.
    from rered import batch

    sys.exit(batch.main())
