"""Watching a library: the roots scanned every interval, and each new or
changed file processed once it has stopped growing (the same size and
modification time at two scans in a row), until Ctrl-C."""

from __future__ import annotations

import sys
import time
from typing import Dict, List, Optional, Sequence, Tuple

from . import engine, jobs
from .catalogue import Catalogue
from .discovery import Item
from .run import Recorder, clash_error, clashes, scan, select


def watch(roots: Sequence[str], catalogue: Catalogue, settings: jobs.Settings, *,
          interval: float, include=(), exclude=(), workers: Optional[int] = None,
          threads: Optional[int] = None, scheduler: Optional[str] = None) -> int:
    engine.quiet_logs()
    record = Recorder(catalogue, settings.jobs, 0, each=True)
    submitted_items: List[Item] = []
    try:
        with engine.start(workers, threads, scheduler) as eng:
            submitted = engine.Submitted(eng, settings)
            running: Dict[str, Item] = {}
            seen: Dict[str, Tuple[int, int]] = {}
            try:
                while True:
                    for item, result in submitted.finished_now():
                        running.pop(item.path, None)
                        record(item, result)
                    items = scan(roots, catalogue, include, exclude)
                    known = catalogue.known()
                    settled = [
                        i for i in select(items, known, settings.jobs, False).todo
                        if i.path not in running and seen.get(i.path) == (i.size, i.mtime_ns)
                    ]
                    seen = {i.path: (i.size, i.mtime_ns) for i in items}
                    taken = clashes(items, known, settings)
                    for item in (i for i in settled if i.path in taken):
                        record.add(1)
                        record(item, jobs.failure(clash_error(taken[item.path])))
                    settled = [i for i in settled if i.path not in taken]
                    if settled:
                        catalogue.mark_pending(settled)
                        record.add(len(settled))
                        submitted.submit(settled, {p: k.outputs for p, k in known.items()})
                        running.update((i.path, i) for i in settled)
                        submitted_items += settled
                    time.sleep(interval)
            except KeyboardInterrupt:
                submitted.cancel()
    except KeyboardInterrupt:
        pass
    finally:
        record.close()
        engine.remove_temporaries(submitted_items, settings)
    print(f"stopped: {record.done} done, {record.failed} failed", file=sys.stderr)
    return 0
