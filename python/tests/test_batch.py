import concurrent.futures
import json
import os
import pathlib
import signal
import subprocess
import sys
import time

import numpy
import pytest

import rered
import smf
from conftest import REPOSITORY, interruptible_children
from rered import batch

SONGS = {
    "one.mid": smf.song([(0, 60, 0, 480)], title="One"),
    "two.mid": smf.song([(1, 64, 0, 240), (9, 38, 240, 240)]),
    "sub/three.mid": smf.song([(4, 67, 0, 960), (5, 71, 480, 480)], title="Three"),
}


def run_cli(*arguments):
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    return subprocess.run([sys.executable, "-m", "rered.batch", *map(str, arguments)], env=environment,
                          capture_output=True, text=True)


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as local:
        with distributed.Client(local) as client:
            yield client


@pytest.fixture
def collection(tmp_path):
    folder = tmp_path / "in"
    for name, data in SONGS.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    (folder / "broken.mid").write_bytes(b"MThd but nothing after")
    return folder


def sequential(collection, folder):
    """Each song rendered in this process, one after the other: what every batch must give."""
    renders = {}
    for name in SONGS:
        audio = folder / name.replace("/", "_").replace(".mid", ".flac")
        rered.render(collection / name, audio, rate=44100, levels_path=audio.with_suffix(".npz"))
        with numpy.load(audio.with_suffix(".npz")) as saved:
            renders[name] = (audio.read_bytes(), saved["levels"])
    return renders


@pytest.mark.parametrize("where", ["local", "cluster"])
def test_a_collection_renders_as_sequential_renders_do_and_a_rerun_renders_nothing(
        where, collection, tmp_path, request):
    expected = sequential(collection, tmp_path)
    out = tmp_path / "out"
    inputs = sorted(str(path) for path in collection.rglob("*.mid"))
    client = request.getfixturevalue("cluster") if where == "cluster" else None
    summary = batch.render_many(inputs, out, client=client, jobs=2)

    assert (summary.rendered, summary.skipped, summary.failed) == (3, 0, 1)
    manifest = [json.loads(line) for line in (out / "manifest.jsonl").read_text().splitlines()]
    assert [row["input"] for row in manifest] == inputs
    assert summary.rows == manifest
    broken = next(row for row in manifest if row["input"].endswith("broken.mid"))
    assert "not a usable MIDI file" in broken["error"] and broken["output"] is None
    for name, (audio, levels) in expected.items():
        row = next(row for row in manifest if row["input"] == str(collection / name))
        assert row["error"] is None and row["output"] == str(out / name.replace(".mid", ".flac"))
        assert open(row["output"], "rb").read() == audio, name
        with numpy.load(row["levels"]) as saved:
            assert numpy.array_equal(saved["levels"], levels), name
        assert row["title"] == {"one.mid": "One", "sub/three.mid": "Three"}.get(name, "")
        assert os.path.isfile(row["soundfont"]), "the font the song was rendered with"

    modified = {row["output"]: os.stat(row["output"]).st_mtime_ns for row in manifest if row["output"]}
    again = run_cli(collection, out, *(["--scheduler", client.scheduler.address] if client else ["--jobs", "2"]))
    assert again.returncode == 1, again.stderr
    assert again.stdout.startswith("0 songs rendered, 3 done before, 1 failed")
    assert f"failed: {collection / 'broken.mid'}: not a usable MIDI file" in again.stdout
    assert {path: os.stat(path).st_mtime_ns for path in modified} == modified
    assert len((out / "manifest.jsonl").read_text().splitlines()) == 4


def test_an_interrupted_run_resumes_with_what_is_missing(collection, tmp_path):
    out = tmp_path / "out"
    inputs = [collection / name for name in SONGS]
    batch.render_many(inputs, out, meters=False, jobs=2)
    lines = (out / "manifest.jsonl").read_text().splitlines()
    # As if the run had stopped while writing its last row, and another song's output were lost.
    (out / "manifest.jsonl").write_text("\n".join(lines[:-1]) + "\n" + lines[-1][:20])
    os.remove(json.loads(lines[0])["output"])
    summary = batch.render_many(inputs, out, meters=False, jobs=2)
    assert (summary.rendered, summary.skipped, summary.failed) == (2, 1, 0)
    assert all(row["error"] is None and os.path.exists(row["output"]) for row in summary.rows)


def test_stems_of_a_batch_are_listed_and_a_resumed_run_keeps_those_of_the_songs_it_finished(collection, tmp_path):
    out = tmp_path / "out"
    inputs = [collection / name for name in SONGS]
    first = batch.render_many(inputs, out, meters=False, stems=True, jobs=2)
    stems = {os.path.basename(row["input"]): [os.path.relpath(path, out) for path in row["stems"]] for row in first.rows}
    assert stems == {
        "one.mid": ["one.stems/01-acoustic-grand-piano.flac", "one.stems/effects.flac"],
        "two.mid": ["two.stems/02-acoustic-grand-piano.flac", "two.stems/10-drums.flac", "two.stems/effects.flac"],
        "three.mid": ["sub/three.stems/05-acoustic-grand-piano.flac", "sub/three.stems/06-acoustic-grand-piano.flac",
                      "sub/three.stems/effects.flac"]}
    assert not any(".part" in name for _, _, names in os.walk(out) for name in names), "no partial file stays"
    lines = (out / "manifest.jsonl").read_text().splitlines()
    # As if the run had stopped while writing its last row, and another song had lost a stem.
    (out / "manifest.jsonl").write_text("\n".join(lines[:-1]) + "\n" + lines[-1][:20])
    kept, lost = json.loads(lines[0]), json.loads(lines[1])
    os.remove(lost["stems"][0])
    finished = {path: os.stat(path).st_mtime_ns for path in kept["stems"]}
    summary = batch.render_many(inputs, out, meters=False, stems=True, jobs=2)
    assert (summary.rendered, summary.skipped, summary.failed) == (2, 1, 0)
    assert {path: os.stat(path).st_mtime_ns for path in finished} == finished, "a finished song is not redone"
    assert [row["stems"] for row in summary.rows] == [row["stems"] for row in first.rows]
    assert all(os.path.exists(path) for row in summary.rows for path in row["stems"])


def test_the_plan_is_refused_before_any_work(tmp_path):
    for options, error in [({"fmt": "mp3"}, "no file type 'mp3'"), ({"fmt": "opus", "rate": 44100}, "Opus is made at"),
                           ({"rate": 200000}, "rate 200000: needs a whole number from 8000 to 192000"),
                           ({"soundfont": tmp_path / "absent.sf2"}, "absent.sf2: No such file or directory"),
                           ({"gain": 11}, "gain 11: needs a factor from 0 to 10"),
                           ({"max_length": 0}, "max_length 0: needs a whole number from 1 to 86400")]:
        with pytest.raises(ValueError, match=error):
            batch.render_many([tmp_path / "a.mid"], tmp_path / "out", **options)
    clash = [tmp_path / "a.mid", tmp_path / "a.kar"]
    with pytest.raises(ValueError, match="would both be rendered into"):
        batch.render_many(clash, tmp_path / "out")


def test_a_song_whose_length_cannot_be_counted_needs_a_limit_in_a_batch_too(tmp_path):
    song = tmp_path / "in" / "division0.mid"
    song.parent.mkdir()
    song.write_bytes(smf.song([(0, 60, 0, 480)], division=0))
    refused = batch.render_many([song], tmp_path / "out", meters=False, jobs=1)
    assert (refused.rendered, refused.failed, refused.audio_seconds) == (0, 1, 0)
    assert "the song's length cannot be counted" in refused.rows[0]["error"]
    limited = run_cli(song.parent, tmp_path / "out", "--max-length", "2", "--rate", "8000", "--no-meters")
    assert limited.returncode == 0, limited.stderr
    row = json.loads((tmp_path / "out" / "manifest.jsonl").read_text())
    assert (row["error"], row["length_ms"], row["frames"], row["rate"]) == (None, None, (2000 + 1500) * 8, 8000)


def test_the_manifest_gives_the_playing_length_beside_the_length_the_library_reports(tmp_path):
    song = tmp_path / "in" / "slow.mid"
    song.parent.mkdir()
    song.write_bytes(smf.tempo_in_second_track([(0, 60, 0, 960)], tempo_us=1000000))  # 2 quarters at 60 bpm
    run = run_cli(song.parent, tmp_path / "out", "--rate", "8000", "--no-meters")
    assert run.returncode == 0, run.stderr
    row = json.loads((tmp_path / "out" / "manifest.jsonl").read_text())
    # The first track's tempo map alone gives 120 bpm; the song plays, and is rendered, at 60.
    assert (row["length_ms"], row["playing_length_ms"]) == (1000, 2000)
    assert row["error"] is None and abs(row["frames"] - (2000 + 1500) * 8) <= 80, "the song's end falls in its last step"
    with rered.open(song) as opened:
        assert opened.length_ms == row["length_ms"]


def test_importing_the_package_and_batch_leaves_dask_alone():
    check = "import sys, rered, rered.batch; print(sorted(m for m in sys.modules if m.startswith(('dask', 'distributed'))))"
    run = subprocess.run([sys.executable, "-c", check], env=dict(os.environ, PYTHONPATH=str(REPOSITORY / "python")),
                         capture_output=True, text=True, check=True)
    assert run.stdout.strip() == "[]"


def test_a_render_process_that_ends_without_its_report_gives_an_error_row_and_touches_no_other_file(tmp_path):
    output = tmp_path / "song.flac"
    output.write_bytes(b"what another attempt reported done")
    task = {"input": str(tmp_path / "song.mid"), "output": str(output), "levels": None}  # no fmt: the child fails
    row = batch._render_task(task)
    assert row["error"].startswith("the render process ended with 1: ") and "KeyError" in row["error"]
    assert row["output"] is None and output.read_bytes() == b"what another attempt reported done"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["song.flac"]


def _render_children(pid: int) -> list:
    """The processes pid started, by the files of its threads."""
    found = []
    for children in pathlib.Path(f"/proc/{pid}/task").glob("*/children"):
        try:
            found += [int(child) for child in children.read_text().split()]
        except OSError:
            continue
    return found


def _alive(pid: int) -> bool:
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def long_songs(folder: pathlib.Path, count: int) -> list:
    """Songs of 200 s each, so a kill lands mid-render and the render would run on."""
    folder.mkdir()
    for number in range(count):
        (folder / f"song{number}.mid").write_bytes(
            smf.song([(number % 9, 48 + number + i % 24, 960 * i, 900) for i in range(200)]))
    return sorted(str(path) for path in folder.iterdir())


def wait_for_children(pid: int, count: int, seconds: float = 60) -> list:
    deadline = time.monotonic() + seconds
    children = []
    while len(children) < count and time.monotonic() < deadline:
        children = _render_children(pid)
        time.sleep(0.05)
    assert len(children) >= count, "the renders did not start"
    time.sleep(0.5)  # they write now
    return children


def wait_until_gone(pids: list, seconds: float = 5) -> bool:
    deadline = time.monotonic() + seconds
    while any(map(_alive, pids)) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not any(map(_alive, pids))


INTERRUPTED = "python -m rered.batch: interrupted; {} holds the songs finished, and a rerun renders the others\n"


@pytest.mark.parametrize("sent, status, said", [(signal.SIGKILL, -signal.SIGKILL, ""),
                                                (signal.SIGINT, 128 + signal.SIGINT, INTERRUPTED)],
                         ids=["killed", "interrupted"])
def test_a_batch_stopped_mid_run_leaves_no_render_running_and_no_file_behind(tmp_path, sent, status, said):
    inputs = long_songs(tmp_path / "in", 2)
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    # A session of its own, so only the batch itself gets the signal, as from kill.
    with interruptible_children():
        run = subprocess.Popen([sys.executable, "-m", "rered.batch", tmp_path / "in", tmp_path / "out", "--jobs", "2",
                                "--no-meters"], env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    children = wait_for_children(run.pid, len(inputs))
    run.send_signal(sent)
    _, stderr = run.communicate(timeout=60)
    assert run.returncode == status
    assert stderr == said.format(tmp_path / "out" / "manifest.jsonl")
    assert wait_until_gone(children), "a render outlived its batch"
    assert [path.name for path in (tmp_path / "out").iterdir()] == ["manifest.jsonl"], "no half file"


def test_a_worker_killed_mid_run_loses_no_song_and_leaves_no_render_running(tmp_path):
    """A scheduler and two workers on loopback; one worker is killed while it renders."""
    inputs = long_songs(tmp_path / "in", 4)
    expected = batch.render_many(inputs, tmp_path / "local", meters=False, jobs=2)
    assert expected.failed == 0

    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    address = tmp_path / "scheduler.json"
    started = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                 "--scheduler-file", str(address)], env=environment, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)]
    try:
        deadline = time.monotonic() + 60
        while not address.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        for _ in range(2):
            started.append(subprocess.Popen(["dask-worker", "--scheduler-file", str(address), "--nthreads", "1",
                                             "--no-nanny", "--host", "127.0.0.1", "--no-dashboard"], env=environment,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        scheduler = json.loads(address.read_text())["address"]
        distributed = pytest.importorskip("distributed")
        with distributed.Client(scheduler) as client:
            client.wait_for_workers(2, timeout=60)
            out = tmp_path / "cluster"
            running = concurrent.futures.ThreadPoolExecutor(1).submit(
                batch.render_many, inputs, out, meters=False, client=client)
            victim = started[1]
            orphans = wait_for_children(victim.pid, 1)
            victim.kill()
            assert wait_until_gone(orphans), "a render outlived its worker"
            summary = running.result(timeout=600)
        assert (summary.rendered, summary.failed) == (4, 0)
        for row in summary.rows:
            expected_output = tmp_path / "local" / os.path.basename(row["output"])
            assert open(row["output"], "rb").read() == expected_output.read_bytes(), row["input"]
        manifest = (out / "manifest.jsonl").read_text().splitlines()
        assert sorted(json.loads(line)["input"] for line in manifest) == inputs
        assert sorted(path.name for path in out.iterdir()) == sorted(
            [os.path.basename(row["output"]) for row in summary.rows] + ["manifest.jsonl"]), "no partial file"
    finally:
        for process in reversed(started):
            process.terminate()
            process.wait(timeout=30)


def test_notes_go_beside_each_song_into_the_manifest_and_a_lost_one_is_rendered_again(collection, tmp_path):
    out = tmp_path / "out"
    first = run_cli(collection, out, "--notes", "--no-meters", "--jobs", "2")
    assert first.returncode == 1, first.stderr  # the broken song
    rows = {row["input"]: row for row in map(json.loads, (out / "manifest.jsonl").read_text().splitlines())}
    for name in SONGS:
        row = rows[str(collection / name)]
        assert row["notes"] == str(out / name.replace(".mid", ".notes.csv")), name
        alone = tmp_path / (name.replace("/", "_") + ".csv")
        rered.render(collection / name, None, notes=alone)
        assert pathlib.Path(row["notes"]).read_bytes() == alone.read_bytes(), name
    assert rows[str(collection / "broken.mid")]["notes"] is None

    os.remove(out / "two.notes.csv")
    again = run_cli(collection, out, "--notes", "--no-meters", "--jobs", "2")
    assert again.stdout.startswith("1 songs rendered, 2 done before, 1 failed"), again.stdout + again.stderr
    assert (out / "two.notes.csv").read_bytes() == (tmp_path / "two.mid.csv").read_bytes()
    assert not list(out.rglob(".part-*")), "no part of a file left behind"
