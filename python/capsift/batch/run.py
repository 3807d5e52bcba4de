"""A run over a library: what needs doing (resume by size, modification
time and outputs, without opening a file), the tasks on the engine, each
result recorded as it comes, progress on a terminal."""

from __future__ import annotations

import os
import sys
import time
from typing import Dict, Iterable, List, NamedTuple, Optional, Sequence

from . import engine, jobs
from .catalogue import Catalogue, Known
from .discovery import Item, discover

# The exit status of a run that Ctrl-C stopped.
INTERRUPTED = 130


class Selection(NamedTuple):
    todo: List[Item]
    current: int  # done already, unchanged
    failed: int  # failed before, unchanged, not retried


def select(items: Sequence[Item], known: Dict[str, Known], wanted: Iterable[str],
           retry_failed: bool) -> Selection:
    """The files to do: new ones, changed ones (size or modification time),
    those done before without every job asked for or with an output gone,
    and with retry_failed those that failed."""
    wanted = frozenset(wanted)
    todo, current, failed = [], 0, 0
    for item in items:
        k = known.get(item.path)
        if k is None or (k.size, k.mtime_ns) != (item.size, item.mtime_ns) or k.status == "pending":
            todo.append(item)
        elif k.status == "failed":
            if retry_failed:
                todo.append(item)
            else:
                failed += 1
        elif wanted <= k.jobs and all(os.path.exists(o) for o in k.outputs):
            current += 1
        else:
            todo.append(item)
    return Selection(todo, current, failed)


def clashes(items: Sequence[Item], known: Dict[str, Known],
            settings: jobs.Settings) -> Dict[str, str]:
    """The inputs whose outputs would take the names of another's, each with
    that other input: of inputs with one jobs.names_key, the one the
    catalogue has done keeps the names, else the largest."""
    groups: Dict[str, List[Item]] = {}
    for item in items:
        groups.setdefault(jobs.names_key(item, settings), []).append(item)
    taken: Dict[str, str] = {}
    for group in groups.values():
        if len(group) < 2:
            continue
        owner = min(group, key=lambda i: (
            getattr(known.get(i.path), "status", None) != "done", -i.size, i.path))
        taken.update((i.path, owner.path) for i in group if i is not owner)
    return taken


def clash_error(owner: str) -> str:
    return (f"its outputs would have the names of those of {owner} (give --out a template "
            "with {ext} to tell them apart)")


def scan(roots: Sequence[str], catalogue: Catalogue, include, exclude) -> List[Item]:
    """The inputs under the roots: every file capsift reads but the outputs
    the catalogue records and the catalogue itself."""
    db = os.path.abspath(catalogue.path)
    skip = catalogue.output_paths() + [db, db + "-wal", db + "-shm"]
    return discover(roots, include, exclude, skip)


class Recorder:
    """Records results in the catalogue and says what happened: failures and
    kept sidecars on stderr, each file done on stdout when ``each`` is set,
    a progress bar on a terminal."""

    def __init__(self, catalogue: Catalogue, wanted: Iterable[str], total: int,
                 each: bool = False) -> None:
        from tqdm import tqdm

        self.catalogue = catalogue
        self.wanted = sorted(wanted)
        self.each = each
        self.done = self.failed = self.subtitles = 0
        self.started = time.monotonic()
        self.bar = tqdm(total=total, unit="file", file=sys.stderr, dynamic_ncols=True,
                        disable=not sys.stderr.isatty())

    def add(self, count: int) -> None:
        self.bar.total = (self.bar.total or 0) + count
        self.bar.refresh()

    def __call__(self, item: Item, result: dict) -> None:
        self.catalogue.record(item, self.wanted, result)
        if result["error"]:
            self.failed += 1
            self._say(f"failed: {item.path}: {result['error']}", sys.stderr)
        else:
            self.done += 1
            if self.each:
                self._say(f"done: {item.path}", sys.stdout)
        for path in result["kept"]:
            self._say(f"kept: {path} (not written by capsift-batch; --overwrite replaces it)",
                      sys.stderr)
        self.subtitles += result["subtitles"]
        rate = self.subtitles / max(time.monotonic() - self.started, 1e-3)
        self.bar.set_postfix_str(f"{rate:.0f} subtitles/s", refresh=False)
        self.bar.update(1)

    def _say(self, line: str, stream) -> None:
        if self.bar.disable:
            print(line, file=stream, flush=True)
        else:
            self.bar.write(line, file=stream)

    def close(self) -> None:
        self.bar.close()


def run(roots: Sequence[str], catalogue: Catalogue, settings: jobs.Settings, *,
        include=(), exclude=(), retry_failed=False, workers: Optional[int] = None,
        threads: Optional[int] = None, scheduler: Optional[str] = None) -> int:
    """The run command: the exit status (0, 1 when a file failed, 130 when
    interrupted)."""
    known = catalogue.known()
    items = scan(roots, catalogue, include, exclude)
    selection = select(items, known, settings.jobs, retry_failed)
    if not selection.todo:
        line = f"nothing to do: {selection.current} up to date"
        if selection.failed:
            line += f", {selection.failed} failed (--retry-failed runs them again)"
        print(line)
        return 0
    taken = clashes(items, known, settings)
    catalogue.mark_pending(selection.todo)
    record = Recorder(catalogue, settings.jobs, len(selection.todo))
    for item in selection.todo:
        if item.path in taken:
            record(item, jobs.failure(clash_error(taken[item.path])))
    work = [i for i in selection.todo if i.path not in taken]
    engine.quiet_logs()
    interrupted = False
    try:
        with engine.start(workers, threads, scheduler, len(work)) as eng:
            submitted = engine.Submitted(eng, settings)
            try:
                submitted.submit(work, {p: k.outputs for p, k in known.items()})
                for item, result in submitted.results():
                    record(item, result)
            except KeyboardInterrupt:
                interrupted = True
                submitted.cancel()
    except KeyboardInterrupt:
        interrupted = True
    finally:
        record.close()
        engine.remove_temporaries(work, settings)
    if interrupted:
        left = len(selection.todo) - record.done - record.failed
        print(f"interrupted: {record.done} done, {record.failed} failed, {left} left for the "
              "next run", file=sys.stderr)
        return INTERRUPTED
    print(f"{record.done} done, {record.failed} failed, {selection.current} up to date")
    return 1 if record.failed else 0
