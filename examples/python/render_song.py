#!/usr/bin/env python3
"""Tells what a song is and renders it to an audio file, with its busiest channel.

    python3 render_song.py SONG.mid OUT.flac     (.wav, .flac, .ogg; .opus at 48000 Hz)
"""
import sys

import rered


def main(song_path: str, out_path: str) -> None:
    with rered.open(song_path) as song:
        print(f"{song.title or '(no title)'}: {song.kind.name}, {song.length_ms / 1000:.1f} s, {song.tempo} bpm")
    # The library holds one song at a time, so the render comes after the song is closed.
    result = rered.render(song_path, out_path, meters=True)
    busiest = max(range(16), key=lambda channel: sum(frame[channel] for frame in result.levels))
    print(f"wrote {out_path}: {result.frames / result.rate:.1f} s at {result.rate} Hz, "
          f"peak {result.peak:.2f}, busiest channel {busiest + 1}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
