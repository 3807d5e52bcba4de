"""A generated media library for capsift-batch's tests: the samples of
testdata/ copied under folders as a library holds them, a Blu-ray disc
folder made from the clip of testdata/bdmv with a playlist built here,
damaged files and one that cannot be read."""

from __future__ import annotations

import hashlib
import os
import pty
import pathlib
import shutil
import sqlite3
import struct
import subprocess
import sys
import threading
import time
from typing import Dict, List, NamedTuple

import capsift
from conftest import TESTDATA


def _text(value: str, size: int) -> bytes:
    return value.encode("ascii")[:size].ljust(size, b"\0")


def _stream(pid: int, language: str) -> bytes:
    """A PlayItem's stream entry (its own clip) and attributes (PG)."""
    entry = bytes([1]) + struct.pack(">H", pid)
    attributes = bytes([0x90]) + _text(language, 3)
    return (bytes([9]) + entry.ljust(9, b"\0") + bytes([5]) + attributes.ljust(5, b"\0"))


def _av_stream(video: bool, pid: int) -> bytes:
    entry = bytes([1]) + struct.pack(">H", pid)
    attributes = b"\x1b\x61\0\0\0" if video else b"\x81\x31eng"
    return bytes([9]) + entry.ljust(9, b"\0") + bytes([5]) + attributes


def playlist(clip: str, in_time: int, out_time: int, pg: List[tuple]) -> bytes:
    """A .mpls of one PlayItem (times in 45 kHz ticks) showing ``clip`` with
    one video, one audio and the PG streams ``pg`` ((pid, language), ...)."""
    stn = bytes([0, 0, 1, 1, len(pg)]) + bytes(9)
    stn += _av_stream(True, 0x1011) + _av_stream(False, 0x1100)
    stn += b"".join(_stream(pid, lang) for pid, lang in pg)
    item = _text(clip, 5) + b"M2TS" + struct.pack(">HBII", 1, 0, in_time, out_time)
    item += bytes(8) + bytes(4) + struct.pack(">H", len(stn)) + stn
    items = b"\0\0" + struct.pack(">HH", 1, 0) + struct.pack(">H", len(item)) + item
    marks = struct.pack(">H", 0)
    app_info = bytes(4)
    list_at = 40 + len(app_info)
    marks_at = list_at + 4 + len(items)
    header = (b"MPLS0200" + struct.pack(">III", list_at, marks_at, 0)).ljust(40, b"\0")
    return (header + app_info + struct.pack(">I", len(items)) + items
            + struct.pack(">I", len(marks)) + marks)


def disc(folder: pathlib.Path) -> pathlib.Path:
    """A disc backup's folder (FOLDER/BDMV/...) of testdata/bdmv's clip."""
    shutil.copytree(TESTDATA / "bdmv/BDMV", folder / "BDMV")
    (folder / "BDMV/PLAYLIST").mkdir()
    (folder / "BDMV/PLAYLIST/00001.mpls").write_bytes(
        playlist("00001", 0, 25 * 45000, [(0x1200, "eng"), (0x1201, "ger"), (0x1202, "fre")]))
    return folder


MKV_SAMPLES = ["mkv/c_no_cues.mkv", "mkv/d_blockgroups.mkv", "mkv/e_header_removal.mkv",
               "mkv/f_ffmpeg.mkv", "mkv/g_lang_legacy_only.mkv", "mkv/g_lang_pt-BR.mkv",
               "mkv/h_no_cue_relative_position.mkv", "mkv/i_subtitles_only.mks",
               "mkv/j_doctype_webm.webm"]
SUP_SAMPLES = ["eng_1080p.sup", "ger_720p.sup", "fre_576p.sup"]
TS_SAMPLES = ["ts/eng_ger.ts", "ts/eng_ger.m2ts", "ts/eng_ger_nolang.m2ts"]


class Library(NamedTuple):
    root: pathlib.Path
    readable: List[pathlib.Path]  # files and the disc folder
    damaged: List[pathlib.Path]  # each fails to be read


def build(root: pathlib.Path, films: int = 27, episodes: int = 12, recordings: int = 6,
          discs: int = 1) -> Library:
    """About 50 inputs: Matroska and WebM films, .sup episodes, transport
    stream recordings, a disc folder, and four damaged or unreadable files:
    a cut Matroska header, bytes of no container, an empty file and a folder
    named like a film."""
    readable: List[pathlib.Path] = []

    def put(sample: str, path: pathlib.Path) -> None:
        path.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(TESTDATA / sample, path)
        readable.append(path)

    for i in range(films):
        sample = MKV_SAMPLES[i % len(MKV_SAMPLES)]
        name = f"Film {i + 1:02}"
        put(sample, root / "Films" / name / (name + pathlib.Path(sample).suffix))
    for i in range(episodes):
        put(SUP_SAMPLES[i % len(SUP_SAMPLES)], root / "TV/Show/S01" / f"E{i + 1:02}.sup")
    for i in range(recordings):
        sample = TS_SAMPLES[i % len(TS_SAMPLES)]
        put(sample, root / "Recordings" / f"Rec {i + 1:02}{pathlib.Path(sample).suffix}")
    for i in range(discs):
        readable.append(disc(root / "Discs" / f"Title {i + 1}"))
    bad = root / "Damaged"
    bad.mkdir(parents=True)
    (bad / "cut.mkv").write_bytes((TESTDATA / MKV_SAMPLES[0]).read_bytes()[:3000])
    (bad / "noise.m2ts").write_bytes(bytes(range(256)) * 64)
    (bad / "empty.mks").write_bytes(b"")
    (bad / "folder.mkv").mkdir()
    damaged = [bad / "cut.mkv", bad / "noise.m2ts", bad / "empty.mks", bad / "folder.mkv"]
    return Library(root, readable, damaged)


def error_of(path: pathlib.Path, scratch: pathlib.Path) -> str:
    """The library's message for a file it cannot read."""
    try:
        capsift.tracks(path)
        capsift.extract(path, f"{scratch}/", media_server_names=True)
    except (capsift.Error, OSError) as e:
        return str(e)
    raise AssertionError(f"{path} is readable")


def extracted(path: pathlib.Path, scratch: pathlib.Path) -> Dict[str, bytes]:
    """The .sup files the library writes for a file with media-server names,
    by name, with their bytes."""
    folder = scratch / f"ref{len(list(scratch.iterdir())) if scratch.exists() else 0}"
    folder.mkdir(parents=True)
    written = capsift.extract(path, f"{folder}/", media_server_names=True)
    return {pathlib.Path(w.path).name: pathlib.Path(w.path).read_bytes() for w in written}


def batch(*args: object, timeout: float = 180, **kwargs) -> "subprocess.CompletedProcess":
    """capsift-batch (python3 -m capsift.batch) run to its end."""
    return subprocess.run([sys.executable, "-m", "capsift.batch", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, **kwargs)


def start_batch(*args: object, **kwargs) -> "subprocess.Popen":
    kwargs = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE, **kwargs}
    return subprocess.Popen([sys.executable, "-m", "capsift.batch", *map(str, args)], text=True,
                            **kwargs)


def rows(db: pathlib.Path, root: pathlib.Path) -> dict:
    """What a catalogue records, paths relative to ``root``: by file, its
    status, error, tracks and outputs (name, track, bytes, sha256)."""
    with sqlite3.connect(db) as c:
        files = {}
        for file_id, path, status, error in c.execute(
                "SELECT id, path, status, error FROM files"):
            tracks = c.execute(
                "SELECT id, language, forced, display_sets, forced_display_sets, first, last "
                "FROM tracks WHERE file_id = ? ORDER BY id", (file_id,)).fetchall()
            outputs = c.execute(
                "SELECT path, track, bytes, sha256 FROM outputs WHERE file_id = ? ORDER BY path",
                (file_id,)).fetchall()
            files[os.path.relpath(path, root)] = (
                status, error, tracks,
                [(os.path.relpath(p, root), t, n, sha) for p, t, n, sha in outputs])
        return files


class Terminal:
    """A pseudo-terminal to give a child as its stderr, read on a thread
    until the child's end closes: ``shown`` is what it printed there."""

    def __init__(self) -> None:
        self.fd, self.child = pty.openpty()
        self.shown = b""
        self._reader = threading.Thread(target=self._read, daemon=True)

    def started(self) -> None:
        """Call once the child has it: closes this process's copy of its end."""
        os.close(self.child)
        self._reader.start()

    def _read(self) -> None:
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the child's end closed
                return
            if not chunk:
                return
            self.shown += chunk

    def close(self) -> bytes:
        self._reader.join(60)
        os.close(self.fd)
        return self.shown


def wait_for(condition, what: str, limit_s: float = 90) -> None:
    """Polls ``condition`` until it holds; fails after limit_s."""
    deadline = time.monotonic() + limit_s
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


def done_count(db: pathlib.Path) -> int:
    if not db.exists():
        return 0
    with sqlite3.connect(db) as c:
        try:
            return c.execute("SELECT count(*) FROM files WHERE status = 'done'").fetchone()[0]
        except sqlite3.OperationalError:
            return 0


def temporaries(root: pathlib.Path) -> List[pathlib.Path]:
    return sorted(p for p in root.rglob(".capsift-tmp-*"))


def _tracks(path):
    return [(t.id, t.language, t.forced, t.display_sets, t.forced_display_sets, t.first, t.last)
            for t in capsift.tracks(path, count=True)]


def check_library(lib: Library, scratch: pathlib.Path, kept=(), db_name="capsift-catalogue.db") -> None:
    """Every readable file done with its tracks and the outputs the library
    writes for it, whole, each damaged one failed with the library's error,
    and no temporary folder left."""
    recorded = rows(lib.root / db_name, lib.root)
    assert len(recorded) == len(lib.readable) + len(lib.damaged)
    for path in lib.damaged:
        assert recorded[os.path.relpath(path, lib.root)] == ("failed", error_of(path, scratch), [], [])
    for path in lib.readable:
        status, error, tracks, outputs = recorded[os.path.relpath(path, lib.root)]
        assert (status, error, tracks) == ("done", None, _tracks(path)), path
        want = {n: b for n, b in extracted(path, scratch).items() if path.parent / n not in kept}
        assert {os.path.basename(o[0]): o[2] for o in outputs} == {n: len(b) for n, b in want.items()}
        for name, track, size, sha in outputs:
            data = (lib.root / name).read_bytes()
            assert (data, sha) == (want[os.path.basename(name)], hashlib.sha256(data).hexdigest())
    assert temporaries(lib.root) == []
