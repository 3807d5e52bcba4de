"""The work done on one file, run on a worker: the package called in
process, outputs written complete or absent, and a result (plain values)
returned to the client, which records it.

Outputs are written by the library into a temporary folder inside the
folder of their final names, then renamed into place: a stopped worker
leaves whole outputs or none, and a temporary folder the client removes."""

from __future__ import annotations

import hashlib
import os
import shutil
import socket
import tempfile
from typing import Dict, FrozenSet, List, NamedTuple, Optional, Sequence, Tuple

import capsift

from .discovery import TEMP_PREFIX, Item

JOBS = ("extract", "ocr", "check", "count")


class Settings(NamedTuple):
    """What a run asks of every file."""

    jobs: FrozenSet[str]
    out: Optional[str]  # a name template for the .sup outputs; None: beside the input
    lang: Optional[str]  # Tesseract's language; None: each track's
    overwrite: bool
    storage: str
    threads: int  # the library's threads for one file; 0: one per core


def _own_fields(template: str, item: Item) -> str:
    """``template`` with the fields capsift-batch fills itself: {dir}, the
    input's folder below its root, and {ext}, its extension without the dot
    ("" for a disc folder)."""
    ext = "" if item.disc else os.path.splitext(item.path)[1][1:]
    return os.path.abspath(template.replace("{dir}", item.dir).replace("{ext}", ext))


def output_base(item: Item, settings: Settings) -> Tuple[str, str]:
    """(folder, rest): the fixed folder the outputs of ``item`` go under and
    the template of their names below it ("" when the library names them:
    media-server names beside the input)."""
    if settings.out is None:
        return os.path.dirname(item.path), ""
    template = _own_fields(settings.out, item)
    names = template.split(os.sep)
    fixed = next(i for i, name in enumerate(names) if "{" in name or i == len(names) - 1)
    return os.sep.join(names[:fixed]) or os.sep, os.sep.join(names[fixed:])


def names_key(item: Item, settings: Settings) -> str:
    """What the names of the outputs of ``item`` are made of, but for the
    fields of its tracks: inputs with one key would write the same names
    (film.mkv and film.m2ts in one folder)."""
    stem = os.path.splitext(os.path.basename(item.path))[0]
    if settings.out is None:  # media-server names: {stem}.{lang}{forced}.sup beside it
        return os.path.join(os.path.dirname(item.path), stem)
    return _own_fields(settings.out, item).replace("{stem}", stem)


def failure(error: str) -> dict:
    """The result of a file that failed without a result of its task."""
    return {"worker": None, "error": error, "tracks": [], "outputs": [], "kept": [], "cues": [],
            "subtitles": 0}


def _worker_name() -> str:
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return socket.gethostname()


def _sha256(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def one_line(error: BaseException) -> str:
    text = " ".join(str(error).split())
    return text or type(error).__name__


def _track_row(track, counted=None, findings=None) -> dict:
    source = counted if counted is not None else track
    return {
        "id": track.id,
        "language": track.language,
        "name": track.name,
        "default": track.default,
        "forced": track.forced,
        "display_sets": source.display_sets,
        "forced_display_sets": source.forced_display_sets,
        "first": source.first,
        "last": source.last,
        "findings": findings,
    }


def process(item: Item, settings: Settings, ours: Sequence[str] = ()) -> dict:
    """Runs the jobs on one file. ``ours``: the outputs the catalogue records
    for it, which may be replaced. Errors of the file are the result's
    ``error`` (one line), not exceptions."""
    result: Dict[str, object] = {
        "worker": _worker_name(), "error": None, "tracks": [], "outputs": [], "kept": [],
        "cues": [], "subtitles": 0,
    }
    try:
        _run(item, settings, set(ours), result)
    except Exception as e:  # noqa: BLE001: a task returns its failure, never raises it
        result.update(error=one_line(e), tracks=[], outputs=[], cues=[])
    return result


def _run(item: Item, settings: Settings, ours: set, result: dict) -> None:
    try:
        tracks = capsift.tracks(item.path, count="count" in settings.jobs and not (
            {"extract", "ocr"} & settings.jobs))
    except capsift.NoPgsTracksError:
        return
    findings: Dict[int, int] = {}
    if "check" in settings.jobs:
        for finding in capsift.check(item.path):
            findings[finding.track] = findings.get(finding.track, 0) + 1
    if not {"extract", "ocr"} & settings.jobs:
        counted = "count" in settings.jobs
        result["tracks"] = [_track_row(t, t if counted else None, findings.get(t.id)) for t in tracks]
        result["subtitles"] = sum(t.display_sets or 0 for t in tracks)
        return

    base, rest = output_base(item, settings)
    os.makedirs(base, exist_ok=True)
    temp = tempfile.mkdtemp(prefix=TEMP_PREFIX, dir=base)
    try:
        target = os.path.join(temp, rest) if rest else temp + os.sep
        written = capsift.extract(item.path, target, media_server_names=not rest,
                                  storage=settings.storage, threads=settings.threads)
        by_track = {w.track: w for w in written}
        staged: List[Tuple[str, int]] = []  # (temporary path, track)
        for track in tracks:
            w = by_track.get(track.id)
            counted = capsift.tracks(w.path, count=True)[0] if w else None
            result["tracks"].append(_track_row(track, counted, findings.get(track.id)))
            result["subtitles"] += counted.display_sets if counted else 0
            if w is None:
                continue
            if "extract" in settings.jobs:
                staged.append((w.path, track.id))
            if "ocr" in settings.jobs:
                # From the input, whose track names its language.
                cues = capsift.ocr(item.path, track=track.id, lang=settings.lang,
                                   workers=settings.threads)
                srt = os.path.splitext(w.path)[0] + ".srt"
                capsift.write_srt(cues, srt)
                staged.append((srt, track.id))
                result["cues"].extend((track.id, c.start, c.end, c.text) for c in cues)
        for path, track_id in staged:
            _place(item, path, os.path.join(base, os.path.relpath(path, temp)), track_id,
                   settings.overwrite, ours, result)
    finally:
        shutil.rmtree(temp, ignore_errors=True)


def _place(item: Item, staged: str, final: str, track: int, overwrite: bool, ours: set,
           result: dict) -> None:
    """Renames a staged output to its name, unless that is a file capsift-batch
    did not write (kept, unless overwrite) or the input itself (refused)."""
    digest = _sha256(staged)
    if os.path.lexists(final):
        if os.path.isdir(final) or os.path.samefile(final, item.path) or (
                item.disc and os.path.commonpath([final, item.path]) == item.path):
            raise capsift.IoError(None, f"{final}: output would replace an input")
        if not (overwrite or final in ours or _sha256(final) == digest):
            result["kept"].append(final)
            return
    os.makedirs(os.path.dirname(final), exist_ok=True)
    size = os.path.getsize(staged)
    os.replace(staged, final)
    result["outputs"].append({"path": final, "track": track, "bytes": size, "sha256": digest})
