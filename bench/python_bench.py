#!/usr/bin/python3
"""The Python package against the C++ library, on the benchmark files.

    PYTHONPATH=build/py/python /usr/bin/python3 bench/python_bench.py \\
        build/py/capsift_read_time big.mkv sup32.sup

with big.mkv from bench/make_big_mkv and sup32.sup from bench/make_big_sup.

Measures, the first two each the best of --runs runs, and prints each
ratio:
  1. every display set of a large file read in Python (`for ds in
     capsift.open(p): pass`) against the C++ Extractor reading it
     (read_time FILE); target at most 1.2x;
  2. image() over every display set of a 1080p .sup against the C++ library
     composing the same pictures (read_time FILE --image: decode and draw
     each); target at most 1.3x;
  3. whether the GIL lets two threads work at once: two threads, each
     reading its own file (big.mkv and a second name of it) with one
     reading thread (threads=1), against one thread reading both in turn;
     then the same with image() called on every display set (sup32.sup and
     a second name of it). Each thread repeats its file so that a run lasts
     about --seconds; the median of --runs runs. Throughput ratio; target
     at least 1.7x. For reference, the C++ ceiling: two read_time processes
     (--threads 1) at once against the two in turn.
Work bound by the CPU, from the page cache: a file without an index that
must be read whole (big.m2ts) is bound by memory bandwidth instead, and two
C++ processes on it gain little more than one.
Not a test: run it on a quiet machine (two idle cores), after the build.
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import capsift


def best(runs, measure):
    return min(measure() for _ in range(runs))


def cxx(read_time, path, *flags):
    out = subprocess.run([read_time, path, *flags], capture_output=True, text=True, check=True)
    count, read, decode = out.stdout.split()
    return int(count), float(read), float(decode)


def python_read(path):
    start = time.perf_counter()
    for _ in capsift.open(path):
        pass
    return time.perf_counter() - start


def python_images(sets):
    start = time.perf_counter()
    for ds in sets:
        ds.image()
    return time.perf_counter() - start


def read_one(path, repeat, images):
    """One thread's work: `path` read `repeat` times with one reading thread,
    image() called on every display set when `images`."""
    for _ in range(repeat):
        for ds in capsift.open(path, threads=1):
            if images:
                ds.image()


def in_turn_and_at_once(paths, repeat, images):
    """Seconds for one thread doing each path's work in turn, and for one
    thread per path at once."""
    start = time.perf_counter()
    for p in paths:
        read_one(p, repeat, images)
    one = time.perf_counter() - start
    threads = [threading.Thread(target=read_one, args=(p, repeat, images)) for p in paths]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return one, time.perf_counter() - start


def repeats_for(path, seconds, images):
    """How many times one thread reads `path` so that it takes `seconds`."""
    start = time.perf_counter()
    read_one(path, 1, images)
    return max(1, math.ceil(seconds / (time.perf_counter() - start)))


def two_threads(label, paths, runs, seconds, images):
    repeat = repeats_for(paths[0], seconds, images)
    ratios = []
    for _ in range(runs):
        one, two = in_turn_and_at_once(paths, repeat, images)
        ratios.append(one / two)
    print(f"two threads, {label}: {repeat} times each, throughput ratio median "
          f"{statistics.median(ratios):.2f} of {', '.join(f'{r:.2f}' for r in ratios)} "
          f"(target >= 1.7)")


def cxx_ceiling(read_time, paths, runs, seconds):
    """Two read_time processes with one reading thread each, at once, against
    the two in turn."""
    start = time.perf_counter()
    cxx(read_time, paths[0], "--threads", "1")
    repeat = str(max(1, math.ceil(seconds / (time.perf_counter() - start))))
    ratios = []
    for _ in range(runs):
        start = time.perf_counter()
        for p in paths:
            cxx(read_time, p, "--threads", "1", "--repeat", repeat)
        one = time.perf_counter() - start
        start = time.perf_counter()
        procs = [subprocess.Popen([read_time, p, "--threads", "1", "--repeat", repeat],
                                  stdout=subprocess.DEVNULL) for p in paths]
        for proc in procs:
            proc.wait()
        ratios.append(one / (time.perf_counter() - start))
    print(f"C++ ceiling, two read_time processes: {repeat} times each, throughput ratio median "
          f"{statistics.median(ratios):.2f} of {', '.join(f'{r:.2f}' for r in ratios)}")


def second_name(path, folder):
    """`path` under a second name in `folder` (a symbolic link): another
    file to open, the same bytes in the page cache."""
    link = os.path.join(folder, "second-" + os.path.basename(path))
    os.symlink(os.path.abspath(path), link)
    return link


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("read_time", help="the read_time program (target capsift_read_time)")
    parser.add_argument("big", help="a large file to read (big.mkv)")
    parser.add_argument("sup", help="a 1080p .sup file (sup32.sup)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=1.5,
                        help="how long one thread's work in the third measure lasts")
    args = parser.parse_args()

    count, _, _ = cxx(args.read_time, args.big)
    c_read = best(args.runs, lambda: cxx(args.read_time, args.big)[1])
    py_read = best(args.runs, lambda: python_read(args.big))
    print(f"read {args.big}: {count} display sets, C++ {c_read:.3f}s, Python {py_read:.3f}s, "
          f"ratio {py_read / c_read:.2f} (target <= 1.2)")

    sets = list(capsift.open(args.sup))
    c_images = best(args.runs, lambda: cxx(args.read_time, args.sup, "--image")[2])
    py_images = best(args.runs, lambda: python_images(sets))
    print(f"image() {args.sup}: {len(sets)} display sets, C++ pictures {c_images:.3f}s, "
          f"Python image() {py_images:.3f}s, ratio {py_images / c_images:.2f} (target <= 1.3)")

    with tempfile.TemporaryDirectory() as folder:
        reads = [args.big, second_name(args.big, folder)]
        images = [args.sup, second_name(args.sup, folder)]
        two_threads(f"reading {args.big}", reads, args.runs, args.seconds, images=False)
        two_threads(f"image() on {args.sup}", images, args.runs, args.seconds, images=True)
        cxx_ceiling(args.read_time, reads, args.runs, args.seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
