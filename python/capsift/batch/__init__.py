"""capsift-batch: the PGS subtitles of a whole media library extracted, read
into text and catalogued, on this machine or a Dask cluster.

    capsift-batch run /media/films            # or: python3 -m capsift.batch run ...
    capsift-batch status
    capsift-batch search --catalogue /media/films/capsift-catalogue.db word

Modules: discovery (the inputs under the roots), catalogue (SQLite),
jobs (the work on one file, run on a worker), engine (Dask), run and
watch (the commands that process), report (status and search), cli."""

from .cli import main

__all__ = ["main"]
