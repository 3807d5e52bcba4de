"""The GIL is released while the library works, and display sets cost no
memory once dropped."""

import gc
import resource
import sys
import threading
import time
import tracemalloc

import pytest

import capsift
from conftest import TESTDATA


@pytest.fixture(scope="module")
def many_sets():
    """A .sup file of 10,200 display sets in memory: the samples' sets repeated."""
    sets = list(capsift.open(TESTDATA / "eng_1080p.sup"))
    one = b"".join(d.to_bytes() for d in sets)
    return bytearray(one * (10_200 // len(sets) + 1))


def _rss_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * resource.getpagesize() // 1024


def test_no_leak_over_ten_thousand_display_sets(many_sets):
    reader = iter(capsift.open(many_sets))
    for _ in range(200):  # allocator and caches settle
        next(reader).image()
    gc.collect()
    rss = _rss_kib()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    count = 0
    for d in reader:
        d.image()
        d.objects
        d.to_bytes()
        count += 1
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    assert count >= 10_000
    grown = sum(s.size_diff for s in after.compare_to(before, "filename"))
    assert grown < 256 * 1024
    assert _rss_kib() - rss < 16 * 1024


def test_reading_releases_the_gil(many_sets):
    """With a switch interval longer than the test, the main thread keeps the
    GIL unless it lets go of it, and the counting thread hands it back at each
    step: the count grows during a call only if the library lets go."""
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    thread = threading.Thread(target=count)
    try:
        thread.start()
        calls = {
            "tracks": lambda: capsift.tracks(many_sets, count=True),
            "check": lambda: capsift.check(many_sets),
            "iterate": lambda: [d.image() for d in capsift.open(many_sets)],
        }
        for name, call in calls.items():
            before = counter[0]
            call()
            assert counter[0] > before, f"{name} held the GIL throughout"
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        thread.join()
