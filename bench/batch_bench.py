#!/usr/bin/python3
"""capsift-batch's throughput and overheads.

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/batch_bench.py \\
        --ocr-streams build/bench/bench/make_ocr_streams [--film big.mkv]

with big.mkv from bench/make_big_mkv (a film's size, 1,500 subtitles a
track). Measures, each the best of --runs runs, and prints:
  1. OCR of a generated library (--files .sup files of --cues subtitles, from
     make_ocr_streams) on an embedded cluster of 2 worker processes against
     1, one thread each, the cluster started before the clock: the
     throughput ratio; target at least 1.8x. Needs two idle cores.
  2. tasks a second through the engine: small files, the count job, on 2
     workers.
  3. a second run over --catalogued files that need no work (the whole
     command, python3 -m capsift.batch run), against one over an empty
     folder: its time (target under 2 s for 10,000) and the time per file
     (target under 5 ms).
  4. catalogue writes a second: the record of a film done (3 tracks, 6
     outputs), without and with its recognised text (1,500 cues a track).
  5. with --film: the bytes read from the file to extract its subtitles,
     --storage remote against local.
Not a test: run it on a quiet machine, after the build.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import capsift
from capsift.batch import engine, jobs
from capsift.batch.catalogue import DEFAULT_NAME, Catalogue
from capsift.batch.discovery import Item, discover

TESTDATA = pathlib.Path(__file__).resolve().parents[1] / "testdata"


def best(runs, measure):
    return min(measure() for _ in range(runs))


def run_tasks(workers, items, settings):
    """Seconds from the first task submitted to the last result, on a
    cluster of ``workers`` started beforehand."""
    with engine.start(workers, 1, None) as eng:
        submitted = engine.Submitted(eng, settings)
        start = time.perf_counter()
        submitted.submit(items, {})
        for _, result in submitted.results():
            if result["error"]:
                raise SystemExit(f"batch_bench: {result['error']}")
        return time.perf_counter() - start


def ocr_library(folder, generator, files, cues):
    subprocess.run([generator, folder / "gen", "--cues", str(cues), "--lang", "eng",
                    "--kind", "single", "--scheme", "white"], check=True, capture_output=True)
    for i in range(files):
        shutil.copyfile(folder / "gen/eng-single-white.sup", folder / f"lib/film{i:02}.sup")
    return discover([folder / "lib"])


def catalogued(folder, count):
    """A library of ``count`` files done (each with one output), recorded in
    its catalogue, as a second run finds it."""
    root = folder / "catalogued"
    for i in range(count):
        d = root / f"{i // 100:03}"
        d.mkdir(parents=True, exist_ok=True)
        (d / f"f{i:05}.sup").write_bytes(b"")
        (d / f"f{i:05}.und.srt").write_bytes(b"")
    catalogue = Catalogue(str(root / DEFAULT_NAME))
    catalogue.db.execute("BEGIN")
    for item in discover([root]):
        output = item.path[:-4] + ".und.srt"
        catalogue.db.execute(
            "INSERT INTO files (path, size, mtime_ns, status, jobs) VALUES (?, ?, ?, 'done', 'ocr')",
            (item.path, item.size, item.mtime_ns))
        catalogue.db.execute(
            "INSERT INTO outputs VALUES (?, last_insert_rowid(), 0, 0, '')", (output,))
    catalogue.db.execute("COMMIT")
    catalogue.close()
    return root


def command_time(root):
    start = time.perf_counter()
    out = subprocess.run([sys.executable, "-m", "capsift.batch", "run", root, "--do", "ocr"],
                         capture_output=True, text=True, check=True).stdout
    assert out.startswith("nothing to do"), out
    return time.perf_counter() - start


def film_result(cues_per_track):
    tracks = [{"id": i, "language": "en", "name": None, "default": i == 3, "forced": False,
               "display_sets": 3000, "forced_display_sets": 0, "first": 1.0, "last": 7000.0,
               "findings": 0} for i in (3, 4, 5)]
    outputs = [{"path": f"/lib/film.{i}.{kind}", "track": i, "bytes": 1 << 20, "sha256": "0" * 64}
               for i in (3, 4, 5) for kind in ("sup", "srt")]
    cues = [(i, n * 4.0, n * 4.0 + 2.0, f"a line of subtitle text number {n}")
            for i in (3, 4, 5) for n in range(cues_per_track)]
    return {"worker": "tcp://127.0.0.1:1", "error": None, "tracks": tracks, "outputs": outputs,
            "kept": [], "cues": cues, "subtitles": 4500}


def record_rate(folder, cues_per_track, count):
    catalogue = Catalogue(str(folder / f"writes{cues_per_track}.db"))
    result = film_result(cues_per_track)
    start = time.perf_counter()
    for i in range(count):
        catalogue.record(Item(f"/lib/film{i}.mkv", "/lib", 1, 1, False), ["extract", "ocr"], result)
    elapsed = time.perf_counter() - start
    catalogue.close()
    return count / elapsed


def rchar():
    with open("/proc/self/io") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("rchar"))


def bytes_read(film, storage, folder):
    before = rchar()
    capsift.extract(film, f"{folder}/{storage}/", storage=storage)
    return rchar() - before


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ocr-streams", required=True, help="bench/make_ocr_streams")
    parser.add_argument("--files", type=int, default=8)
    parser.add_argument("--cues", type=int, default=40)
    parser.add_argument("--small", type=int, default=400, help="files of the tasks-a-second run")
    parser.add_argument("--catalogued", type=int, default=10000)
    parser.add_argument("--film")
    parser.add_argument("--runs", type=int, default=2)
    args = parser.parse_args()
    os.environ["OMP_THREAD_LIMIT"] = "1"
    engine.quiet_logs()
    with tempfile.TemporaryDirectory(prefix="batch_bench") as scratch:
        folder = pathlib.Path(scratch)
        (folder / "lib").mkdir()
        items = ocr_library(folder, args.ocr_streams, args.files, args.cues)
        ocr = jobs.Settings(jobs=frozenset({"ocr"}), out=None, lang="eng", overwrite=True,
                            storage="auto", threads=1)
        one = best(args.runs, lambda: run_tasks(1, items, ocr))
        two = best(args.runs, lambda: run_tasks(2, items, ocr))
        subtitles = args.files * args.cues
        print(f"1. OCR of {args.files} files, {subtitles} subtitles: 1 worker {one:.2f} s "
              f"({subtitles / one:.1f}/s), 2 workers {two:.2f} s ({subtitles / two:.1f}/s): "
              f"{one / two:.2f}x (target >= 1.8x)")

        small = folder / "small"
        small.mkdir()
        for i in range(args.small):
            shutil.copyfile(TESTDATA / "eng_1080p.sup", small / f"s{i:04}.sup")
        count = jobs.Settings(jobs=frozenset({"count"}), out=None, lang=None, overwrite=False,
                              storage="auto", threads=1)
        tasks = best(args.runs, lambda: run_tasks(2, discover([small]), count))
        print(f"2. {args.small} small files, count, 2 workers: {tasks:.2f} s, "
              f"{args.small / tasks:.0f} tasks/s")

        root = catalogued(folder, args.catalogued)
        empty = folder / "empty"
        empty.mkdir()
        base = best(args.runs + 1, lambda: command_time(empty))
        full = best(args.runs + 1, lambda: command_time(root))
        print(f"3. second run over {args.catalogued} catalogued files: {full:.2f} s "
              f"(target < 2 s); an empty folder {base:.2f} s; "
              f"{(full - base) / args.catalogued * 1000:.3f} ms a file (target < 5 ms)")

        plain = record_rate(folder, 0, 2000)
        text = record_rate(folder, 1500, 50)
        print(f"4. catalogue writes: {plain:.0f} films/s without text, {text:.1f} films/s "
              f"with 4,500 cues each")

        if args.film:
            local = bytes_read(args.film, "local", folder)
            remote = bytes_read(args.film, "remote", folder)
            size = os.path.getsize(args.film)
            print(f"5. {args.film} ({size / 2**20:.0f} MiB): --storage local reads "
                  f"{local / 2**20:.1f} MiB, remote {remote / 2**20:.1f} MiB "
                  f"({remote / size * 100:.2f}% of the file)")


if __name__ == "__main__":
    main()
