"""rered.render and the rered program answer alike: the same audio for a song, the same refusal
for what neither renders, with the same reason, and no file left by a refusal."""
import os
import subprocess

import pytest

import rered
import smf
from conftest import TIM_GM, sound_samples
from rered import low

NOTES = [(0, 60, 0, 480), (9, 38, 240, 240), (5, 67, 480, 960)]
ABSENT_FONT = "/nonexistent/font.sf2"

# name, song (bytes, or a maker given the folder), output, the program's options, rered.render's
# keywords, and whether the file is compared byte for byte (Ogg streams get random serial numbers,
# so those are compared by their decoded samples)
SONGS = {
    "song": smf.song(NOTES, title="Parity"),
    "rmid": smf.rmid(smf.song(NOTES, title="Parity\0")),
    "division 0": smf.song(NOTES, division=0),
    "text": b"not music at all",
    "empty": b"",
}
CASES = [
    ("wav", "song", "out.wav", [], {}),
    ("flac at 22050", "song", "out.flac", ["--rate", "22050"], {"rate": 22050}),
    ("ogg", "song", "out.ogg", [], {}),
    ("opus at its own rate", "song", "out.opus", [], {}),
    ("raw", "rmid", "out.raw", [], {}),
    ("sound options", "song", "out.wav", ["--gain", "0.5", "--reverb", "off", "--chorus", "off", "--polyphony", "32"],
     {"gain": 0.5, "reverb": False, "chorus": False, "polyphony": 32}),
    ("a length with a limit", "division 0", "out.flac", ["--max-length", "2", "--tail", "0"],
     {"max_length": 2, "tail_ms": 0}),
    ("an uncounted length", "division 0", "out.wav", [], {}),
    ("not MIDI", "text", "out.wav", [], {}),
    ("an empty file", "empty", "out.wav", [], {}),
    ("a missing file", "absent.mid", "out.wav", [], {}),
    ("a folder", ".", "out.wav", [], {}),
    ("a FIFO", "fifo", "out.wav", [], {}),
    ("a gain too loud", "song", "out.wav", ["--gain", "11"], {"gain": 11}),
    ("a gain that is no number", "song", "out.wav", ["--gain", "loud"], {"gain": "loud"}),
    ("too few voices", "song", "out.wav", ["--polyphony", "8"], {"polyphony": 8}),
    ("too many voices", "song", "out.wav", ["--polyphony", "5000"], {"polyphony": 5000}),
    ("a rate too low", "song", "out.wav", ["--rate", "100"], {"rate": 100}),
    ("a rate too high", "song", "out.wav", ["--rate", "192001"], {"rate": 192001}),
    ("reverb neither on nor off", "song", "out.wav", ["--reverb", "maybe"], {"reverb": "maybe"}),
    ("opus at 44100", "song", "out.opus", ["--rate", "44100"], {"rate": 44100}),
    ("a tail too long", "song", "out.wav", ["--tail", "10001"], {"tail_ms": 10001}),
    ("a limit of no time", "song", "out.wav", ["--max-length", "0"], {"max_length": 0}),
    ("a limit past a day", "song", "out.wav", ["--max-length", "86401"], {"max_length": 86401}),
    ("a file type there is not", "song", "out.wav", ["-T", "aiff"], {"fmt": "aiff"}),
    ("an output of no file type", "song", "out.mp3", [], {}),
    ("a missing SoundFont", "song", "out.wav", ["--soundfont", ABSENT_FONT], {"soundfont": ABSENT_FONT}),
    ("a SoundFont that is a folder", "song", "out.wav", ["--soundfont", "/tmp"], {"soundfont": "/tmp"}),
    ("a missing folder", "song", "absent/out.wav", [], {}),
    ("levels in a missing folder", "song", "out.wav", ["--meters-data", "{folder}/absent/levels.json"],
     {"levels_path": "{folder}/absent/levels.json"}),
]


def song_path(folder, name):
    if name == "fifo":
        os.mkfifo(folder / name)
    elif name in SONGS:
        (folder / f"{name}.mid").write_bytes(SONGS[name])
        return folder / f"{name}.mid"
    return folder / name


def reason(text: str) -> str:
    """What a refusal says after its subject (a file or an option), without the hint at the end
    that names the program's option or the function's keyword."""
    return text.split(": ", 1)[-1].split("; give ")[0]


@pytest.mark.parametrize("name, song, output, options, keywords", CASES, ids=[case[0] for case in CASES])
def test_the_program_and_the_package_answer_alike(tmp_path, own_profile, name, song, output, options, keywords):
    (own_profile / "ZOVAVODU.INI").write_text(f"[VudOzaruvSetup]\nSoundFont={TIM_GM}\n")
    source = song_path(tmp_path, song)
    (tmp_path / "rered").mkdir()
    (tmp_path / "python").mkdir()
    program = os.path.join(os.path.dirname(low.library_path()), "rered")
    by_program = tmp_path / "rered" / output
    options = [option.format(folder=tmp_path) for option in options]
    keywords = {name: value.format(folder=tmp_path) if isinstance(value, str) else value
                for name, value in keywords.items()}
    ran = subprocess.run([program, "render", str(source), "-o", str(by_program), "-q", *options], capture_output=True,
                         text=True, timeout=60)
    by_package = tmp_path / "python" / output
    try:
        rered.render(source, by_package, **keywords)
        refusal = None
    except (ValueError, OSError, rered.ReredError) as error:
        refusal = error

    if ran.returncode == 0:
        assert refusal is None, refusal
        if output.endswith((".ogg", ".opus")):
            assert sound_samples(by_package) == sound_samples(by_program)
        else:
            assert by_package.read_bytes() == by_program.read_bytes()
        return
    said = ran.stderr.splitlines()[0].removeprefix("rered render: ")
    assert refusal is not None, f"the program refused: {said}"
    assert reason(str(refusal)) == reason(said)
    # A refused option is a usage error of the program's (status 2) and a ValueError of the package's.
    assert (ran.returncode == 2) == isinstance(refusal, ValueError), (ran.returncode, refusal)
    assert not by_program.exists() and not by_package.exists()
