"""The notes as they sound from Python: the records are what the notes file holds, CSV and
JSON hold the same, a render for the notes alone gives them too, and a name that is neither is
refused before any work."""
import csv
import json

import pytest

import rered
import smf

# Piano on channel 1 under a pedal held to the end, drums on channel 10 without one.
PEDALLED = dict(notes=[(0, 60, 0, 240), (9, 38, 120, 60), (0, 64, 480, 240)], controllers=[(0, 64, 127)])


def _csv_notes(path):
    """The note rows of a CSV notes file, typed as the JSON file types them."""
    whole = {"channel", "program", "key", "velocity", "start_frame", "end_frame", "off_frame"}
    notes = []
    with open(path, newline="", encoding="utf-8") as rows:
        for row in csv.DictReader(rows):
            if row.pop("kind") != "note":
                continue
            del row["tempo_us"], row["bpm"]
            notes.append({name: None if value == "" else int(value) if name in whole
                          else float(value) if name.endswith("_s") else value for name, value in row.items()})
    return notes


def test_the_records_are_the_files_and_csv_and_json_hold_the_same(write_file, tmp_path):
    song = write_file("pedalled.mid", smf.song(PEDALLED["notes"], controllers=PEDALLED["controllers"]))
    from_json = rered.render(song, tmp_path / "song.wav", tail_ms=200, notes=tmp_path / "notes.json")
    held = json.loads((tmp_path / "notes.json").read_text())
    assert (held["notes"], held["tempos"], held["programs"]) == (
        from_json.notes, from_json.tempos, from_json.program_changes)
    assert (held["rate"], held["frames"]) == (from_json.rate, from_json.frames)
    assert [(n["channel"], n["key"], n["instrument"], n["end"]) for n in held["notes"]] == [
        (1, 60, "Acoustic Grand Piano", "render-end"), (10, 38, "Drums", "off"),
        (1, 64, "Acoustic Grand Piano", "render-end")], "the pedal holds channel 1 to the end, not the drums"
    assert all(n["off_frame"] < n["end_frame"] for n in held["notes"] if n["channel"] == 1)
    assert held["tempos"] == [{"frame": 0, "seconds": 0.0, "tempo_us": 500000, "bpm": 120.0}]

    alone = rered.render(song, None, tail_ms=200, notes=tmp_path / "notes.csv")
    assert alone.output is None and alone.frames == from_json.frames
    assert _csv_notes(tmp_path / "notes.csv") == held["notes"]
    assert rered.render(song, None, tail_ms=200, notes=True).notes == held["notes"]


def test_a_notes_file_named_neither_csv_nor_json_is_refused_before_any_work(write_file, tmp_path):
    song = write_file("song.mid", smf.song([(0, 60, 0, 240)]))
    with pytest.raises(ValueError, match=r"\.csv or \.json"):
        rered.render(song, tmp_path / "song.wav", notes=tmp_path / "notes.txt")
    assert sorted(path.name for path in tmp_path.iterdir()) == ["song.mid"]
