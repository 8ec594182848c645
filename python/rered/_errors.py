"""Exceptions that say in words what the library's return codes mean; why a song file is
refused is the render engine's to say (see _song.open_song_file)."""

# What each code means for the export that returned it; codes not listed take the general
# meaning below (the return-code table of rered.h).
_MEANINGS = {
    ("SQPCLOSE", -1): "no song is open, or the media fallback refused to close it",
    ("SQPPLAYSTART", -1): "no song is open, or it is already playing",
    ("SQPPLAYSTART", -2): "the output cannot be opened, or the media fallback refused to play",
    ("SQPPLAYSTOP", -1): "no song is playing",
    ("SQPLOCATE", -1): "no song is open, or the output for the chase cannot be opened",
    ("SQPSETMIDIVOLUME", -1): "the output cannot be opened, or the song plays through the media fallback",
    ("SQPSENDMIDIDATA", -1): "the output cannot be opened, or the song plays through the media fallback",
    ("SQPGETTEMPO", -1): "no song is open, or the media fallback cannot tell its tempo",
    ("SQPSEQDRIVE", -1): "the song plays through the media fallback, which cannot be stepped",
}
_GENERAL = {
    -1: "nothing to act on, or the file or output cannot be opened",
    -2: "not a usable MIDI file, or the output cannot be opened",
    -3: "not enough memory for the song",
    -4: "a song is already open; nothing changed",
}


def meaning(function: str, code: int) -> str:
    return _MEANINGS.get((function, code)) or _GENERAL.get(code) or "an undocumented result"


class ReredError(Exception):
    """A refusal by librered (function and code set) or by the Python layer around it."""

    def __init__(self, message: str, function: str = None, code: int = None):
        super().__init__(message)
        self.function = function
        self.code = code

    @classmethod
    def from_code(cls, function: str, code: int, subject: str = None):
        about = f"{subject}: " if subject else ""
        return cls(f"{about}{meaning(function, code)} ({function} returned {code})", function, code)


class SongAlreadyOpen(ReredError):
    """A second song was opened while one is open: the library holds one song per process."""
