"""Running jobs on Dask distributed: an embedded LocalCluster of worker
processes on this machine, sized so that processes x threads stays within
the cores, or an existing cluster's scheduler. One task per file, largest
first; the client gathers the results and alone writes the catalogue."""

from __future__ import annotations

import contextlib
import logging
import os
import shutil
import signal
from typing import Dict, Iterator, List, NamedTuple, Optional, Sequence

from . import jobs
from .discovery import TEMP_PREFIX, Item

# How long connecting to a scheduler, or starting and stopping the
# embedded cluster, may take.
CONNECT_TIMEOUT_S = 30


def cores() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Engine(NamedTuple):
    client: object
    cluster: Optional[object]
    threads: int  # the library's threads for one task


def plan(workers: Optional[int], threads: Optional[int], scheduler: Optional[str],
         tasks: Optional[int] = None) -> tuple:
    """(worker processes, library threads per task) for the embedded cluster:
    no more processes than ``tasks`` when it is known, so that a run of one
    film gives that film every core; (None, threads) with a scheduler, whose
    workers each run one task per thread they were started with."""
    if scheduler:
        return None, threads or 1
    n = cores()
    processes = max(1, min(workers or n, n, tasks or n))
    return processes, threads or max(1, n // processes)


@contextlib.contextmanager
def start(workers: Optional[int], threads: Optional[int], scheduler: Optional[str],
          tasks: Optional[int] = None) -> Iterator[Engine]:
    """A Dask client, on a LocalCluster of worker processes on 127.0.0.1 or
    connected to ``scheduler``; closed (the cluster stopped) on leaving.
    ``tasks``: how many files the run has, when known (plan)."""
    from distributed import Client, LocalCluster

    processes, per_task = plan(workers, threads, scheduler, tasks)
    cluster = None
    if scheduler:
        client = Client(scheduler, timeout=CONNECT_TIMEOUT_S, set_as_default=False)
    else:
        # The worker processes start with Ctrl-C ignored (a process keeps
        # an ignored SIGINT across exec, and Python then leaves it so): on a
        # terminal it reaches every process of the group, and the client
        # alone decides what stops, and stops the cluster.
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            # No dashboard; the scheduler's HTTP server (health and metrics
            # routes), which it starts all the same, on a free port of
            # 127.0.0.1 rather than 8787, which another cluster may hold.
            cluster = LocalCluster(
                n_workers=processes, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address=None, silence_logs=logging.ERROR, memory_limit=0,
                timeout=CONNECT_TIMEOUT_S,
                scheduler_kwargs={"dashboard": False, "dashboard_address": "127.0.0.1:0"},
            )
        finally:
            signal.signal(signal.SIGINT, previous)
        client = Client(cluster, timeout=CONNECT_TIMEOUT_S, set_as_default=False)
    try:
        yield Engine(client, cluster, per_task)
    finally:
        with contextlib.suppress(Exception):
            client.close(timeout=CONNECT_TIMEOUT_S)
        if cluster is not None:
            with contextlib.suppress(Exception):
                cluster.close(timeout=CONNECT_TIMEOUT_S)


def quiet_logs() -> None:
    """Dask's own log lines (connections, worker restarts) stay out of the
    command's output; its errors reach the results."""
    for name in ("distributed", "tornado", "asyncio", "bokeh"):
        logging.getLogger(name).setLevel(logging.CRITICAL)


class Submitted:
    """The tasks of a run: submitted largest first, gathered as they finish."""

    def __init__(self, engine: Engine, settings: jobs.Settings) -> None:
        from distributed import as_completed

        self.engine = engine
        self.settings = settings._replace(threads=engine.threads)
        self.items: Dict[object, Item] = {}
        self.finished = as_completed([], loop=engine.client.loop, with_results=False)

    def submit(self, items: Sequence[Item], known_outputs: Dict[str, Sequence[str]]) -> None:
        client = self.engine.client
        for rank, item in enumerate(sorted(items, key=lambda i: -i.size)):
            future = client.submit(
                jobs.process, item, self.settings, tuple(known_outputs.get(item.path, ())),
                pure=False, priority=len(items) - rank, retries=0,
            )
            self.items[future] = item
            self.finished.add(future)

    def pending(self) -> int:
        return len(self.items)

    def results(self) -> Iterator[tuple]:
        """(item, result) of each task as it finishes, until none is left."""
        for future in self.finished:
            yield self._take(future)

    def finished_now(self) -> List[tuple]:
        """(item, result) of the tasks finished and not yet taken."""
        return [self._take(f) for f in self.finished.next_batch(block=False)]

    def _take(self, future) -> tuple:
        item = self.items.pop(future)
        try:
            result = future.result()
        except Exception as e:  # the task lost: a worker that died too often
            result = jobs.failure(jobs.one_line(e))
        return item, result

    def cancel(self) -> None:
        with contextlib.suppress(Exception):
            self.engine.client.cancel(list(self.items))


def remove_temporaries(items: Sequence[Item], settings: jobs.Settings) -> None:
    """Removes the temporary folders that stopped workers left where the
    outputs of ``items`` go."""
    folders = {jobs.output_base(item, settings)[0] for item in items}
    for folder in folders:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if name.startswith(TEMP_PREFIX):
                shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
