import json
import os
import signal
import subprocess
import sys
import time

import numpy
import pytest

import rered
import smf
from conftest import REPOSITORY, TIM_GM, interruptible_children, sound_info
from rered import low

HALF_SECOND = [(2, 64, 0, 480)]  # channel 2, at 120 beats a minute


def test_the_render_is_the_programs_byte_for_byte(write_file, tmp_path):
    song = write_file("two.mid", smf.song([(0, 60, 0, 960), (9, 38, 240, 120)]))
    program = os.path.join(os.path.dirname(low.library_path()), "rered")
    subprocess.run([program, "render", str(song), "-o", str(tmp_path / "program.wav"), "--rate", "22050"],
                   check=True, capture_output=True)
    result = rered.render(song, tmp_path / "python.wav", rate=22050)
    assert (tmp_path / "python.wav").read_bytes() == (tmp_path / "program.wav").read_bytes()
    assert (result.rate, result.length_ms, result.format) == (22050, 1000, "wav")
    assert 0.01 < result.peak < 1.0


@pytest.mark.parametrize("name, rate, tail_ms", [
    ("song.wav", 22050, 0),
    ("song.flac", 44100, 1500),
    ("song.ogg", 44100, 200),
    ("song.opus", None, 200),  # Opus is made at 48000 Hz unless told otherwise
    ("song.flac", 96000, 0),
])
def test_each_format_reads_back_with_its_rate_and_length(write_file, tmp_path, name, rate, tail_ms):
    song = write_file("song.mid", smf.song(HALF_SECOND, title="Half"))
    result = rered.render(song, tmp_path / name, rate=rate, tail_ms=tail_ms)
    rate = rate or 48000
    assert (result.title, result.length_ms, result.rate) == ("Half", 500, rate)
    expected = (500 + tail_ms) * rate // 1000
    assert abs(result.frames - expected) <= rate // 100
    read_rate, channels, frames = sound_info(tmp_path / name)
    assert (read_rate, channels) == (rate, 2)
    assert abs(frames - result.frames) <= rate // 100, "the file holds what was rendered"


def test_the_demo_song_renders_its_whole_length(demo_song, tmp_path):
    result = rered.render(demo_song, tmp_path / "demo.flac", rate=8000, tail_ms=0)
    assert sound_info(tmp_path / "demo.flac") == (8000, 2, result.frames)
    assert abs(result.frames - result.playing_length_ms * 8) <= 80


def test_level_frames_follow_the_channel_that_sounds_and_save_as_data(write_file, tmp_path):
    song = write_file("song.mid", smf.song(HALF_SECOND))
    result = rered.render(song, tmp_path / "song.wav", tail_ms=500, meters=True,
                          levels_path=tmp_path / "levels.json")
    levels = result.levels
    assert len(levels) * 441 == result.frames and all(len(frame) == 16 for frame in levels)  # a frame a step
    assert all(frame[2] > 0 for frame in levels[:50])
    assert all(level == 0 for frame in levels for channel, level in enumerate(frame) if channel != 2)
    assert json.loads((tmp_path / "levels.json").read_text()) == {"step_ms": 10, "levels": levels}

    rered.render(song, tmp_path / "again.wav", tail_ms=500, levels_path=tmp_path / "levels.npz")
    with numpy.load(tmp_path / "levels.npz") as saved:
        assert saved["levels"].dtype == numpy.uint8 and saved["levels"].tolist() == levels
        assert int(saved["step_ms"]) == 10


def _wav_samples(path):
    """A 16-bit WAV's samples as float32 channels x frames, on the writer's scale."""
    import wave

    with wave.open(str(path)) as file:
        pcm = numpy.frombuffer(file.readframes(file.getnframes()), "<i2")
    return (pcm.reshape(-1, 2).T / 32768.0).astype(numpy.float32)


def test_stems_as_arrays_are_the_files_and_sum_to_the_mix_before_the_limiter(write_file, tmp_path):
    # Channels 1 and 2 on one program, the drums, and a channel that never sounds.
    song = write_file("song.mid", smf.song([(0, 60, 0, 480), (1, 67, 120, 360), (9, 38, 240, 240)]))
    options = dict(rate=22050, limiter=False, reverb=True, chorus=True, tail_ms=300)
    filed = rered.render(song, tmp_path / "mix.wav", stems=tmp_path / "stems", **options)
    assert sorted(os.listdir(tmp_path / "stems")) == [
        "01-acoustic-grand-piano.wav", "02-acoustic-grand-piano.wav", "10-drums.wav", "effects.wav"]
    assert filed.stems == {name: str(tmp_path / "stems" / (name + ".wav"))
                           for name in ("01-acoustic-grand-piano", "02-acoustic-grand-piano", "10-drums", "effects")}

    arrays = rered.render(song, None, stems=True, **options)
    assert arrays.output is None and arrays.frames == filed.frames
    assert arrays.mix.dtype == numpy.float32 and arrays.mix.shape == (2, filed.frames)
    assert set(arrays.stems) == set(filed.stems)
    rounding = 2 / 32768  # the files hold 16-bit samples, clipped and rounded
    assert numpy.abs(_wav_samples(tmp_path / "mix.wav") - arrays.mix).max() <= rounding
    for name, audio in arrays.stems.items():
        assert audio.dtype == numpy.float32 and audio.shape == (2, filed.frames), name
        assert numpy.abs(_wav_samples(filed.stems[name]) - audio).max() <= rounding, name
        assert numpy.abs(audio).max() > 10 * rounding, f"{name} sounds"
    summed = numpy.sum([audio.astype(numpy.float64) for audio in arrays.stems.values()], axis=0)
    assert numpy.abs(summed - arrays.mix).max() < 1e-5, "within -100 dBFS"


def test_stems_are_refused_in_words_and_a_failed_render_leaves_none(write_file, tmp_path):
    song = write_file("song.mid", smf.song(HALF_SECOND))
    with pytest.raises(ValueError, match="out_path is needed"):
        rered.render(song, None)
    with pytest.raises(TypeError, match="give a folder or True"):
        rered.render(song, tmp_path / "mix.wav", stems=1)
    with pytest.raises(rered.ReredError, match="no stems at 192000 Hz"):
        rered.render(song, tmp_path / "mix.flac", rate=192000, stems=tmp_path / "stems")
    assert os.listdir(tmp_path / "stems") == [] and not (tmp_path / "mix.flac").exists()
    assert rered.render(song, tmp_path / "mix.flac", rate=192000).stems is None, "the mix alone is converted"


def test_the_soundfont_chosen_is_the_one_the_synthesizer_loads_for_that_render_only(write_file, tmp_path, own_profile):
    song = write_file("song.mid", smf.song(HALF_SECOND))
    (own_profile / "ZOVAVODU.INI").write_text(f"[VudOzaruvSetup]\nReverb=0\nSoundFont={TIM_GM}\n")
    assert rered.render(song, tmp_path / "default.wav").soundfont == os.path.realpath(TIM_GM)
    rered.render(song, tmp_path / "chosen.wav", soundfont=TIM_GM)
    assert (tmp_path / "chosen.wav").read_bytes() == (tmp_path / "default.wav").read_bytes()
    not_a_font = write_file("not.sf2", b"RIFF but no SoundFont")
    with pytest.raises(rered.ReredError, match=f"the SoundFont {not_a_font} cannot be loaded"):
        rered.render(song, tmp_path / "bad.wav", soundfont=not_a_font)
    rered.render(song, tmp_path / "after.wav")
    assert (tmp_path / "after.wav").read_bytes() == (tmp_path / "default.wav").read_bytes()


def test_a_render_is_the_same_whatever_the_process_played_before_and_mutes_what_it_is_told(write_file, tmp_path):
    song = write_file("song.mid", smf.song(HALF_SECOND))
    fresh = rered.render(song, tmp_path / "fresh.wav")
    with rered.open(song) as playing:
        playing.play()
        playing.mute(2)
        playing.master_volume = 20
        rered.low.library().MIDISENDVOLUMEISAUTO(2, 0)
    again = rered.render(song, tmp_path / "again.wav")
    assert (tmp_path / "again.wav").read_bytes() == (tmp_path / "fresh.wav").read_bytes()
    assert again.peak == fresh.peak > 0
    assert rered.render(song, tmp_path / "muted.wav", mute=[2]).peak < 1e-4  # below -80 dBFS
    assert rered.render(song, tmp_path / "others.wav", mute=[0, 1, 3, 15]).peak == fresh.peak


def test_what_cannot_be_rendered_is_refused_and_leaves_the_library_free(write_file, tmp_path):
    song = write_file("song.mid", smf.song(HALF_SECOND))
    sound = tmp_path / "sound.wav"
    rered.render(song, sound, tail_ms=0)
    cases = [
        (song, "out.mp4", {}, ValueError, "cannot tell the file type of .+ name it .wav, .flac, .ogg, .opus or .raw; give fmt"),
        (song, "out.wav", {"fmt": "mp3"}, ValueError, "no file type 'mp3'"),
        (song, "out.wav", {"mute": [16]}, ValueError, "not \\[16\\]"),
        (song, "out.wav", {"tail_ms": 10001}, ValueError, "tail_ms 10001: needs a whole number from 0 to 10000"),
        (song, "out.wav", {"max_length": 0}, ValueError, "max_length 0: needs a whole number from 1 to 86400"),
        (song, "out.wav", {"reverb": "off"}, ValueError, "^reverb 'off': needs on or off; give True \\(on\\) or False \\(off\\)$"),
        (song, "out.wav", {"levels_path": tmp_path / "levels.txt"}, ValueError, "a .npz or .json file"),
        (song, "out.wav", {"levels_path": tmp_path / "absent" / "levels.json"}, OSError,
         "^cannot write .+: No such file or directory$"),
        (write_file("text.mid", b"not music"), "out.wav", {}, rered.ReredError, "not a usable MIDI file"),
        (sound, "out.wav", {}, rered.ReredError, "not a MIDI file the synthesizer can render"),
    ]
    for source, output, options, error, words in cases:
        with pytest.raises(error, match=words):
            rered.render(source, tmp_path / output, **options)
        assert sorted(path.name for path in tmp_path.iterdir()) == ["song.mid", "sound.wav", "text.mid"], options
    with rered.open(song):
        pass


@pytest.mark.parametrize("keyword, value, key, text", [
    ("gain", 0.5, "Gain", "0.5"),
    ("reverb", False, "Reverb", "0"),
    ("chorus", False, "Chorus", "0"),
    ("polyphony", 16, "Polyphony", "16"),
    ("limiter", False, "Limiter", "0"),
])
def test_a_sound_option_sounds_as_its_profile_key_does_for_that_render_only(write_file, tmp_path, own_profile,
                                                                            keyword, value, key, text):
    chorus_send = [(channel, 93, 127) for channel in range(9)]
    song = write_file("song.mid", smf.song([(channel, 60 + channel, 0, 960) for channel in range(9)] * 3,
                                           controllers=chorus_send))
    profile = own_profile / "ZOVAVODU.INI"
    loud = "" if key == "Gain" else "Gain=10\n"  # for the limiter to act
    profile.write_text(f"[VudOzaruvSetup]\nSoundFont={TIM_GM}\n{loud}")
    rered.render(song, tmp_path / "default.wav", tail_ms=0)
    rered.render(song, tmp_path / "option.wav", tail_ms=0, **{keyword: value})
    rered.render(song, tmp_path / "after.wav", tail_ms=0)
    profile.write_text(f"[VudOzaruvSetup]\nSoundFont={TIM_GM}\n{loud}{key}={text}\n")
    rered.render(song, tmp_path / "profile.wav", tail_ms=0)
    option = (tmp_path / "option.wav").read_bytes()
    assert option == (tmp_path / "profile.wav").read_bytes()
    assert option != (tmp_path / "default.wav").read_bytes() == (tmp_path / "after.wav").read_bytes()


def test_a_song_whose_length_cannot_be_counted_renders_only_up_to_a_limit(write_file, tmp_path):
    song = write_file("song.mid", smf.song(HALF_SECOND, division=0))
    with pytest.raises(rered.ReredError, match="length cannot be counted .+; give max_length=SECONDS"):
        rered.render(song, tmp_path / "out.wav")
    assert not (tmp_path / "out.wav").exists()
    result = rered.render(song, tmp_path / "out.wav", max_length=2, tail_ms=0, rate=8000)
    assert result.length_ms is None and result.frames == 2 * 8000


INTERRUPTED = """
import sys
import rered
try:
    rered.render(sys.argv[1], sys.argv[2], levels_path=sys.argv[3])
except KeyboardInterrupt:
    print("interrupted")
"""


def test_ctrl_c_stops_a_render_at_once_and_leaves_none_of_its_files(tmp_path):
    song = tmp_path / "long.mid"
    song.write_bytes(smf.song([(0, 48 + i % 24, 960 * i, 900) for i in range(2000)]))  # 2000 s
    out, levels = tmp_path / "long.flac", tmp_path / "long.json"
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    with interruptible_children():
        run = subprocess.Popen([sys.executable, "-c", INTERRUPTED, song, out, levels], env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 30
    while not out.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.3)
    run.send_signal(signal.SIGINT)
    stdout, stderr = run.communicate(timeout=20)
    assert (run.returncode, stdout, stderr) == (0, "interrupted\n", "")
    assert sorted(path.name for path in tmp_path.iterdir()) == ["long.mid"]
