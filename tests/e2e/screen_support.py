"""Reading screenshots: where a colour is, how much of it there is, and what text stands in a
box (OCR with tesseract, for light text on a dark page)."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path
from typing import NamedTuple, Optional


class Box(NamedTuple):
    x: int
    y: int
    width: int
    height: int


class Word(NamedTuple):
    x: float  # within the box read, in screen pixels
    text: str


def _convert(image: Path, *ops: str) -> bytes:
    # +repage: a window's screenshot keeps its offset on the screen as a virtual canvas.
    return subprocess.run(["convert", str(image), "+repage", *ops], check=True,
                          capture_output=True, timeout=30).stdout


def colour_box(image: Path, colour: str) -> Optional[Box]:
    """The bounding box of the pixels of one colour, or None when there are none (or too few
    to be a widget)."""
    out = _convert(image, "-fuzz", "4%", "-fill", "black", "+opaque", colour,
                   "-fill", "white", "-opaque", colour, "-format", "%@", "info:").decode()
    m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip())
    if not m:
        return None
    width, height, x, y = map(int, m.groups())
    box = Box(x, y, width, height)
    return box if box.width >= 40 and box.height >= 16 else None


def colour_share(image: Path, colour: str) -> float:
    """The share of the pixels, 0..1, that have about this colour."""
    out = _convert(image, "-fuzz", "4%", "-fill", "black", "+opaque", colour,
                   "-fill", "white", "-opaque", colour, "-format", "%[fx:mean]", "info:").decode()
    return float(out)


def ocr(image: Path, box: Box, lang: str = "eng", psm: int = 7, scale: int = 4) -> list[Word]:
    """The words tesseract reads in one box of a light-on-dark screenshot."""
    png = _convert(image, "-crop", f"{box.width}x{box.height}+{box.x}+{box.y}", "+repage",
                   "-colorspace", "Gray", "-negate", "-resize", f"{scale * 100}%", "png:-")
    tsv = subprocess.run(["tesseract", "stdin", "stdout", "-l", lang, "--psm", str(psm), "tsv"],
                         input=png, capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
    words = []
    for line in tsv.splitlines()[1:]:
        f = line.split("\t")
        if len(f) == 12 and f[11].strip():
            words.append(Word(int(f[6]) / scale, f[11].strip()))
    return words


def ocr_text(image: Path, box: Box, **options) -> str:
    return " ".join(w.text for w in ocr(image, box, **options))
