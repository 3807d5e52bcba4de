#!/usr/bin/python3
"""The Python package against the C++ library, on the benchmark files.

    PYTHONPATH=build/py/python /usr/bin/python3 bench/python_bench.py \\
        build/py/capsift_read_time big.mkv sup32.sup big.m2ts

with big.mkv from bench/make_big_mkv, sup32.sup from bench/make_big_sup and
big.m2ts from bench/make_big_m2ts.

Measures, each the best of --runs runs, and prints each ratio:
  1. every display set of a large file read in Python (`for ds in
     capsift.open(p): pass`) against the C++ Extractor reading it
     (read_time FILE); target at most 1.2x;
  2. image() over every display set of a 1080p .sup against the C++ library
     composing the same pictures (read_time FILE --image: decode and draw
     each); target at most 1.3x;
  3. two threads each reading one of two files against one thread reading
     both in turn (throughput); target at least 1.7x. Needs two idle cores.
Not a test: run it on a quiet machine, after the build.
"""

import argparse
import subprocess
import sys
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


def read_files(paths, threaded):
    start = time.perf_counter()
    if threaded:
        threads = [threading.Thread(target=python_read, args=(p,)) for p in paths]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    else:
        for p in paths:
            python_read(p)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("read_time", help="the read_time program (target capsift_read_time)")
    parser.add_argument("big", help="a large file to read (big.mkv)")
    parser.add_argument("sup", help="a 1080p .sup file (sup32.sup)")
    parser.add_argument("second", help="another large file, for two threads (big.m2ts)")
    parser.add_argument("--runs", type=int, default=3)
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

    files = [args.big, args.second]
    one = best(args.runs, lambda: read_files(files, threaded=False))
    two = best(args.runs, lambda: read_files(files, threaded=True))
    print(f"two files: one thread {one:.3f}s, two threads {two:.3f}s, throughput ratio "
          f"{one / two:.2f} (target >= 1.7)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
