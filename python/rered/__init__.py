"""RERED from Python: open, play and render MIDI files through librered.

    import rered
    with rered.open("song.mid") as song:
        print(song.kind, song.length_ms, song.title, song.tempo)
    rered.render("song.mid", "song.flac")

The library holds one song per process. rered.batch renders many songs side by side, each in
a process of its own, on this machine or on a Dask cluster. rered.low is the library itself:
the 23 exports with their C types.
"""
from ._errors import ReredError, SongAlreadyOpen
from ._library import LibraryNotFound
from ._render import RenderResult, render
from ._song import SYNTH_DEVICE, SYNTH_HOSTED_DEVICE, Kind, Song, Status, open

__all__ = ["open", "render", "Song", "Status", "Kind", "RenderResult", "ReredError", "SongAlreadyOpen",
           "LibraryNotFound", "SYNTH_DEVICE", "SYNTH_HOSTED_DEVICE"]
