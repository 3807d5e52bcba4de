"""Fixtures of the capsift package's tests: the command line they compare
with (CAPSIFT_EXE, which CTest sets), the test data and samples built here."""

import json
import os
import pathlib
import subprocess
import zlib

import pytest

TESTDATA = pathlib.Path(
    os.environ.get("CAPSIFT_TESTDATA", pathlib.Path(__file__).resolve().parents[2] / "testdata")
)

# One sample of every container, each with its tracks.
SAMPLES = [
    "eng_1080p.sup",
    "ger_720p.sup",
    "fre_576p.sup",
    "mkv/i_subtitles_only.mks",
    "mkv/c_no_cues.mkv",
    "mkv/d_blockgroups.mkv",
    "mkv/e_header_removal.mkv",
    "mkv/j_doctype_webm.webm",
    "ts/eng_ger.ts",
    "ts/eng_ger.m2ts",
]


class Cli:
    """The capsift executable."""

    def __init__(self, exe: str) -> None:
        self.exe = exe

    def run(self, *args: object, check: bool = True) -> subprocess.CompletedProcess:
        result = subprocess.run(
            [self.exe, *map(str, args)], capture_output=True, text=True, check=False
        )
        if check and result.returncode != 0:
            raise AssertionError(f"capsift {args} failed: {result.stderr}")
        return result

    def json(self, *args: object) -> dict:
        return json.loads(self.run(*args).stdout)

    def stream(self, path: object, *args: object) -> list:
        """The display_set records of `capsift stream`."""
        lines = self.run("stream", path, *args).stdout.splitlines()
        return [r for r in map(json.loads, lines) if r["type"] == "display_set"]


@pytest.fixture(scope="session")
def cli() -> Cli:
    exe = os.environ.get("CAPSIFT_EXE")
    if not exe or not os.access(exe, os.X_OK):
        pytest.skip("the capsift executable is not given (CAPSIFT_EXE; CTest sets it)")
    return Cli(exe)


def read_png(path: pathlib.Path) -> tuple:
    """(width, height, RGBA bytes) of an 8-bit RGBA PNG, as `export` writes them."""
    data = path.read_bytes()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos : pos + 4], "big")
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8:10] == b"\x08\x06", "8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, out = zlib.decompress(idat), width * 4, bytearray()
    prev = bytearray(stride)
    for row in range(height):
        kind, line = raw[row * (stride + 1)], bytearray(raw[row * (stride + 1) + 1 : (row + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    return width, height, bytes(out)


@pytest.fixture(scope="session")
def disc(tmp_path_factory) -> pathlib.Path:
    """The C++ suite's Blu-ray disc folder (tests/support/disc_fixture.hpp),
    written by CAPSIFT_WRITE_DISC: playlists 00000, 00001 (the main title),
    00004 and 00005 over two clips."""
    writer = os.environ.get("CAPSIFT_WRITE_DISC")
    if not writer or not os.access(writer, os.X_OK):
        pytest.skip("the disc writer is not given (CAPSIFT_WRITE_DISC; CTest sets it)")
    folder = tmp_path_factory.mktemp("bluray")
    subprocess.run([writer, folder], check=True)
    return folder / "disc"
