"""capsift-batch: the subtitles of a whole media library, on this machine or
a Dask cluster, with a catalogue that makes runs resumable and the text
searchable."""

from __future__ import annotations

import argparse
import os
import sys
from typing import Optional, Sequence

from . import jobs
from .catalogue import DEFAULT_NAME, Catalogue, CatalogueError

USAGE_ERROR = 2


def _jobs(text: str) -> frozenset:
    wanted = frozenset(j.strip() for j in text.split(",") if j.strip())
    unknown = sorted(wanted - set(jobs.JOBS))
    if unknown or not wanted:
        raise argparse.ArgumentTypeError(
            f"unknown job {', '.join(unknown) or repr(text)} (jobs: {', '.join(jobs.JOBS)})")
    return wanted


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"not a positive number: {text}")
    return value


def _seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not value > 0:
        raise argparse.ArgumentTypeError(f"not a positive number of seconds: {text}")
    return value


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="capsift-batch",
        description="Extract, read and catalogue the PGS subtitles of a media library.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def processing(name: str, help: str) -> argparse.ArgumentParser:
        p = commands.add_parser(name, help=help, description=help)
        p.add_argument("roots", nargs="+", metavar="ROOT", help="folders (or files) to read")
        p.add_argument("--do", type=_jobs, default=frozenset({"extract", "ocr"}), metavar="JOBS",
                       help="jobs, comma-separated: extract, ocr, check, count (default: extract,ocr)")
        p.add_argument("--out", metavar="TEMPLATE",
                       help="names of the .sup outputs ({dir} {ext} {stem} {id} {lang} {forced} "
                            "{default} {name}); the .srt takes the same name ending in .srt; "
                            "default: {stem}.{lang}[.forced].sup beside each input")
        p.add_argument("--lang", help="Tesseract's language for ocr (default: each track's)")
        p.add_argument("--include", action="append", default=[], metavar="GLOB",
                       help="only files whose path below the root or name matches")
        p.add_argument("--exclude", action="append", default=[], metavar="GLOB",
                       help="leave out the files whose path below the root or name matches")
        p.add_argument("--catalogue", metavar="FILE",
                       help=f"the catalogue (default: {DEFAULT_NAME} in the first root)")
        engine = p.add_mutually_exclusive_group()
        engine.add_argument("--workers", type=_positive, metavar="N",
                            help="worker processes on this machine (default: one per core)")
        engine.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                            help="the scheduler of a running Dask cluster")
        p.add_argument("--threads", type=_positive, metavar="N",
                       help="threads for each file (default: the cores shared by the workers; "
                            "1 with --scheduler)")
        p.add_argument("--storage", choices=("auto", "local", "remote"), default="auto",
                       help="read as from a local disk or a network share (default: auto)")
        p.add_argument("--overwrite", action="store_true",
                       help="replace existing outputs that capsift-batch did not write")
        return p

    run = processing("run", "Process every file under the roots that needs it, then stop.")
    run.add_argument("--retry-failed", action="store_true",
                     help="process again the files that failed and did not change")
    watch = processing("watch", "Process new and changed files as they land, until Ctrl-C.")
    watch.add_argument("--interval", type=_seconds, default=10.0, metavar="SECONDS",
                       help="time between scans; a file is taken once it has not changed over "
                            "one (default: 10)")

    status = commands.add_parser("status", help="What the catalogue holds.",
                                 description="What the catalogue holds.")
    status.add_argument("--json", action="store_true", help="one JSON document")
    search = commands.add_parser("search", help="Find cues by their words.",
                                 description="Find cues by their words.")
    search.add_argument("words", nargs="+", metavar="WORD", help="words a cue holds (word* for a prefix)")
    for p in (status, search):
        p.add_argument("--catalogue", metavar="FILE", default=DEFAULT_NAME,
                       help=f"the catalogue (default: {DEFAULT_NAME})")
    return parser


def _catalogue_path(args) -> str:
    if args.catalogue:
        return args.catalogue
    first = args.roots[0]
    return os.path.join(first if os.path.isdir(first) else os.path.dirname(first) or ".",
                        DEFAULT_NAME)


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parser().parse_args(argv)
    if args.command in ("run", "watch"):
        missing = [r for r in args.roots if not os.path.exists(r)]
        if missing:
            print(f"capsift-batch: no such file or folder: {missing[0]}", file=sys.stderr)
            return USAGE_ERROR
        path = _catalogue_path(args)
    else:
        path = args.catalogue
        if not os.path.exists(path):
            print(f"capsift-batch: no catalogue at {path} (give --catalogue, or run first)",
                  file=sys.stderr)
            return USAGE_ERROR
    try:
        catalogue = Catalogue(path)
    except CatalogueError as e:
        print(f"capsift-batch: {e}", file=sys.stderr)
        return USAGE_ERROR
    try:
        return _dispatch(args, catalogue)
    finally:
        catalogue.close()


def _dispatch(args, catalogue: Catalogue) -> int:
    from . import report

    if args.command == "status":
        print(report.status(catalogue, args.json))
        return 0
    if args.command == "search":
        lines = report.search(catalogue, args.words)
        for line in lines:
            print(line)
        return 0 if lines else 1
    settings = jobs.Settings(jobs=args.do, out=args.out, lang=args.lang,
                             overwrite=args.overwrite, storage=args.storage, threads=0)
    common = dict(include=args.include, exclude=args.exclude, workers=args.workers,
                  threads=args.threads, scheduler=args.scheduler)
    if args.command == "run":
        from .run import run

        return run(args.roots, catalogue, settings, retry_failed=args.retry_failed, **common)
    from .watch import watch

    return watch(args.roots, catalogue, settings, interval=args.interval, **common)
