"""Finding the files capsift reads under the roots of a library, by their
names and status alone: no file is opened here, so that a run over an
unchanged library reads no media."""

from __future__ import annotations

import fnmatch
import os
from typing import Iterable, Iterator, List, NamedTuple, Sequence

# The names of the files capsift reads: Matroska and WebM, MPEG-TS and
# M2TS, and PGS streams. A Blu-ray disc folder (one holding BDMV/PLAYLIST)
# is read as one title. A .sup file named after a film beside it
# (film.mkv, film.en.sup) is that film's sidecar, not an input.
MEDIA_SUFFIXES = (".mkv", ".mks", ".mka", ".webm", ".ts", ".m2ts", ".mts", ".sup")

# The folders the workers write their outputs in before renaming them into
# place; a run removes those left by a worker that was stopped.
TEMP_PREFIX = ".capsift-tmp-"


class Item(NamedTuple):
    """One input: a media file or a disc folder."""

    path: str  # absolute
    root: str  # the root it was found under (absolute)
    size: int  # bytes; a disc folder's: its streams' and playlists' together
    mtime_ns: int  # a disc folder's: the latest of its files'
    disc: bool

    @property
    def dir(self) -> str:
        """The input's folder relative to its root ("" at the root)."""
        rel = os.path.relpath(os.path.dirname(self.path), self.root)
        return "" if rel == "." else rel


def is_disc(path: str) -> bool:
    """A disc backup's folder: BDMV/PLAYLIST inside it, or BDMV itself."""
    if os.path.basename(path) == "BDMV" and os.path.isdir(os.path.join(path, "PLAYLIST")):
        return True
    return os.path.isdir(os.path.join(path, "BDMV", "PLAYLIST"))


def _disc_status(path: str) -> tuple:
    size, mtime = 0, 0
    for folder, _, names in os.walk(path):
        for name in names:
            try:
                st = os.stat(os.path.join(folder, name))
            except OSError:
                continue
            size += st.st_size
            mtime = max(mtime, st.st_mtime_ns)
    return size, mtime


def _selected(rel: str, include: Sequence[str], exclude: Sequence[str]) -> bool:
    name = os.path.basename(rel)

    def matches(pattern: str) -> bool:
        return fnmatch.fnmatch(rel, pattern) or fnmatch.fnmatch(name, pattern)

    if include and not any(matches(p) for p in include):
        return False
    return not any(matches(p) for p in exclude)


def discover(
    roots: Iterable[str],
    include: Sequence[str] = (),
    exclude: Sequence[str] = (),
    skip: Iterable[str] = (),
) -> List[Item]:
    """The inputs under the roots, largest first. include and exclude are
    glob patterns matched against the path relative to its root and against
    the name; skip names paths that are not inputs (the outputs recorded in
    the catalogue, the catalogue itself)."""
    skipped = {os.path.abspath(p) for p in skip}
    seen = set()
    items: List[Item] = []
    for root in roots:
        root = os.path.abspath(root)
        for item in _walk(root, include, exclude, skipped):
            if item.path not in seen:
                seen.add(item.path)
                items.append(item)
    items.sort(key=lambda i: (-i.size, i.path))
    return items


def _walk(root: str, include, exclude, skipped) -> Iterator[Item]:
    if os.path.isdir(root) and is_disc(root):
        size, mtime = _disc_status(root)
        yield Item(root, os.path.dirname(root), size, mtime, True)
        return
    if not os.path.isdir(root):
        # A file named as a root is an input whatever its name.
        st = os.stat(root)
        yield Item(root, os.path.dirname(root), st.st_size, st.st_mtime_ns, False)
        return
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        kept = []
        for d in dirs:
            path = os.path.join(folder, d)
            if d.startswith(TEMP_PREFIX):
                continue
            rel = os.path.relpath(path, root)
            if is_disc(path):
                if _selected(rel, include, exclude):
                    size, mtime = _disc_status(path)
                    yield Item(path, root, size, mtime, True)
            elif d.lower().endswith(MEDIA_SUFFIXES):
                # A folder named like a media file is listed as one, so
                # that the run records why it cannot be read.
                if _selected(rel, include, exclude):
                    st = os.stat(path)
                    yield Item(path, root, 0, st.st_mtime_ns, False)
            else:
                kept.append(d)
        dirs[:] = kept
        videos = [n.rsplit(".", 1)[0] + "." for n in names
                  if n.lower().endswith(MEDIA_SUFFIXES) and not n.lower().endswith(".sup")]
        for name in sorted(names):
            if not name.lower().endswith(MEDIA_SUFFIXES):
                continue
            if name.lower().endswith(".sup") and any(name.startswith(v) for v in videos):
                continue  # a sidecar of a film beside it: <stem>.<lang>.sup
            path = os.path.join(folder, name)
            if path in skipped or not _selected(os.path.relpath(path, root), include, exclude):
                continue
            try:
                st = os.stat(path)
            except OSError:
                continue
            yield Item(path, root, st.st_size, st.st_mtime_ns, False)
