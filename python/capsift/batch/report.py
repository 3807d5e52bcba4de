"""What the catalogue says: the status of a library and the search of the
recognised text."""

from __future__ import annotations

import json
import os
from typing import List, Sequence

from .catalogue import Catalogue


def _changed(path: str, size: int, mtime_ns: int) -> bool:
    try:
        st = os.stat(path)
    except OSError:
        return True
    if os.path.isdir(path):
        return False  # a disc folder: its files are looked at by the next run
    return (st.st_size, st.st_mtime_ns) != (size, mtime_ns)


def status(catalogue: Catalogue, as_json: bool) -> str:
    """Files done, failed (with their errors) and pending; those done whose
    size or modification time changed since; tracks by language and forced."""
    counts = {"done": 0, "failed": 0, "pending": 0}
    failed: List[dict] = []
    changed = 0
    for path, size, mtime_ns, state, error in catalogue.files():
        counts[state] += 1
        if state == "failed":
            failed.append({"path": path, "error": error})
        elif state == "done" and _changed(path, size, mtime_ns):
            changed += 1
    tracks = [{"language": lang, "forced": bool(forced), "tracks": n}
              for lang, forced, n in catalogue.track_counts()]
    if as_json:
        return json.dumps({"files": dict(counts, changed=changed), "failed": failed,
                           "tracks": tracks}, indent=2)
    lines = [f"files: {counts['done']} done, {counts['failed']} failed, "
             f"{counts['pending']} pending, {changed} changed since"]
    lines += [f"failed: {f['path']}: {f['error']}" for f in failed]
    lines += [f"tracks: {t['language']}{' forced' if t['forced'] else ''}: {t['tracks']}"
              for t in tracks]
    return "\n".join(lines)


def timestamp(seconds: float) -> str:
    """H:MM:SS.mmm"""
    ms = round(seconds * 1000)
    return f"{ms // 3600000}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02}.{ms % 1000:03}"


def search(catalogue: Catalogue, words: Sequence[str]) -> List[str]:
    """One line per cue holding every word: path, track, start time, text
    (its lines joined by " / "), separated by tabs."""
    return [
        f"{hit.path}\t{hit.track}\t{timestamp(hit.start)}\t{' / '.join(hit.text.splitlines())}"
        for hit in catalogue.search(words)
    ]
