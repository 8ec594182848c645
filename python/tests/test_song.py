import time

import pytest

import rered
import smf


def wait_for(condition, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    return condition()


def test_the_demo_song_tells_its_kind_length_title_and_tempo(demo_song):
    with rered.open(demo_song) as song:
        assert song.kind is rered.Kind.MIDI
        assert 140000 < song.length_ms < 150000
        assert song.title == "control track"
        assert song.tempo == 120
        assert song.position_ms == 0


def test_a_title_ends_where_its_text_ends_nul_or_not(tmp_path, write_file):
    notes = [(0, 60, 0, 96)]
    for name, data in [("plain.mid", smf.song(notes, title="A title")),
                       ("nul.rmi", smf.rmid(smf.song(notes, title="A title\0"))),
                       ("nul.mid", smf.song(notes, title="A title\0and what trails it"))]:
        path = write_file(name, data)
        with rered.open(path) as song:
            assert song.title == "A title", name
        assert rered.render(path, tmp_path / "out.wav", tail_ms=0).title == "A title", name


def test_the_kind_says_how_the_library_took_the_file(tmp_path, write_file, demo_song):
    headered = write_file("headered.mid", bytes(128) + demo_song.read_bytes())
    sound = tmp_path / "sound.wav"
    rered.render(write_file("short.mid", smf.song([(0, 60, 0, 480)])), sound, tail_ms=0)
    for path, kind in [(demo_song, rered.Kind.MIDI), (headered, rered.Kind.HEADERED), (sound, rered.Kind.MEDIA)]:
        with rered.open(path) as song:
            assert song.kind is kind, path


def test_one_song_at_a_time_and_the_error_says_so(demo_song, tmp_path):
    with rered.open(demo_song):
        with pytest.raises(rered.SongAlreadyOpen, match="one song at a time per process"):
            rered.open(demo_song)
        with pytest.raises(rered.SongAlreadyOpen, match="maple-leaf-rag.mid' is still open"):
            rered.render(demo_song, tmp_path / "out.wav")
    with rered.open(demo_song) as again:  # closing freed the library
        assert again.length_ms > 0


def test_refused_files_raise_what_the_code_means(tmp_path, write_file):
    cases = [
        (tmp_path / "absent.mid", -1, ": No such file or directory (SQPOPEN"),
        (tmp_path, -1, ": is a directory (SQPOPEN"),
        (write_file("text.mid", b"not music at all"), -2, "not a usable MIDI file: no MIDI header"),
        (write_file("empty.mid", b""), -2, ": the file is empty (SQPOPEN"),
    ]
    for path, code, words in cases:
        with pytest.raises(rered.ReredError) as refused:
            rered.open(path)
        assert (refused.value.function, refused.value.code) == ("SQPOPEN", code), path
        assert words in str(refused.value) and str(path) in str(refused.value)
    with rered.open(write_file("ok.mid", smf.song([(0, 60, 0, 96)]))) as song:  # refusals hold nothing
        assert song.kind is rered.Kind.MIDI


def test_playing_on_the_synthesizer_reports_status_as_plain_lists(demo_song):
    with rered.open(demo_song) as song:
        idle = song.status()
        assert idle == rered.Status(False, [0] * 16, [0, 0], [0] * 16)
        assert song.quick_play(True) is False and song.quick_play(False) is True

        def sounding():
            status = song.status()
            return status if any(status.channel_levels) else None

        song.play()
        status = wait_for(sounding)
        assert status.playing
        assert [len(status.channel_levels), len(status.overall_levels), len(status.channel_volumes)] == [16, 2, 16]
        assert all(type(v) is int and 0 <= v <= 127 for v in status.channel_levels + status.overall_levels)
        assert any(status.overall_levels)

        song.set_volume(3, 55)
        song.mute(3)
        song.master_volume = 64
        song.tempo = 200
        assert wait_for(lambda: song.status().channel_volumes[3] == 55)
        assert (song.master_volume, song.tempo) == (64, 200)

        song.locate(60000, chase=True)
        assert (song.status().playing, song.position_ms) == (False, 60000)
        with pytest.raises(rered.ReredError, match="no song is playing"):
            song.stop()
        song.play()
        assert wait_for(lambda: song.position_ms > 60000)
        song.stop()


def test_a_closed_song_and_wrong_arguments_are_refused_before_the_library(demo_song):
    with rered.open(demo_song) as song:
        for call in (lambda: song.mute(16), lambda: song.set_volume(0, 128), lambda: song.locate(-1),
                     lambda: setattr(song, "tempo", 0)):
            with pytest.raises(ValueError):
                call()
    with pytest.raises(ValueError, match="closed"):
        song.play()
    song.close()  # twice does nothing
