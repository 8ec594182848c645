"""One song rendered in a process of its own (the library holds one song per process):

    python -m rered._render_one '{"input": ..., "output": ..., "fmt": ..., "options": {...},
                                 "levels": ..., "stems": ..., "notes": ..., "parent": ..., "partial": ...}'

prints one JSON object on its last line of standard output: the render's facts, or "error".
The files, and the folder of stems, are written under partial names beside their own (see
partial_name) and get their own names only when the render is done, so a half file never stands under a song's name. The
process ends when the process that started it ends."""
import ctypes
import json
import os
import shutil
import signal
import sys

from . import ReredError, render

PR_SET_PDEATHSIG = 1


def partial_name(path: str, token: str) -> str:
    """Where a render writes path until it is done; the extension stays last."""
    folder, name = os.path.split(path)
    return os.path.join(folder, f".part-{token}-{name}")


def _end_with(parent: int):
    """Stops this process, as SIGTERM does, when the parent that started it ends: a render
    whose task was given up (its worker killed, its batch interrupted) writes nothing more.
    SIGTERM and SIGINT end it quietly, once the render has removed what it wrote."""
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda caught, _: sys.exit(128 + caught))
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        sys.exit(128 + signal.SIGTERM)


def main(argv) -> int:
    task = json.loads(argv[1])
    _end_with(task["parent"])
    outputs = [path for path in (task["output"], task["levels"], task.get("notes")) if path]
    partial = {path: partial_name(path, task["partial"]) for path in outputs}
    stems = task.get("stems")
    partial_stems = partial_name(stems, task["partial"]) if stems else None
    try:
        result = render(task["input"], partial[task["output"]], fmt=task["fmt"],
                        levels_path=partial.get(task["levels"]), stems=partial_stems,
                        notes=partial.get(task.get("notes")), **task["options"])
        stem_files = []
        if stems:
            # The stems of an earlier render go with it: a folder holds one render's stems.
            shutil.rmtree(stems, ignore_errors=True)
            os.replace(partial_stems, stems)
            stem_files = sorted(os.path.join(stems, os.path.basename(file)) for file in result.stems.values())
        for path in outputs:
            os.replace(partial[path], path)
    except (ReredError, OSError, ValueError) as error:
        print(json.dumps({"error": str(error)}))
        return 1
    finally:
        for written in partial.values():
            if os.path.exists(written):
                os.remove(written)
        if partial_stems:
            shutil.rmtree(partial_stems, ignore_errors=True)
    print(json.dumps({"length_ms": result.length_ms, "playing_length_ms": result.playing_length_ms,
                      "title": result.title, "peak": result.peak,
                      "frames": result.frames, "rate": result.rate, "soundfont": result.soundfont,
                      "stems": stem_files if stems else None}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
