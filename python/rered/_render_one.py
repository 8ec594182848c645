"""One song rendered in a process of its own (the library holds one song per process):

    python -m rered._render_one '{"input": ..., "output": ..., "fmt": ..., "rate": ...,
                                 "soundfont": ..., "levels": ...}'

prints one JSON object on its last line of standard output: the render's facts, or "error"."""
import json
import sys

from . import ReredError, render


def main(argv) -> int:
    task = json.loads(argv[1])
    try:
        result = render(task["input"], task["output"], fmt=task["fmt"], rate=task["rate"],
                        soundfont=task["soundfont"], levels_path=task["levels"])
    except (ReredError, OSError, ValueError) as error:
        print(json.dumps({"error": str(error)}))
        return 1
    print(json.dumps({"length_ms": result.length_ms, "title": result.title, "peak": result.peak,
                      "frames": result.frames, "rate": result.rate}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
