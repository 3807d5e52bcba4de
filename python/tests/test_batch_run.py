"""capsift-batch run on this machine (a LocalCluster of 2 worker processes)
over a generated library: every readable file done, the damaged ones
recorded with their errors, a second run that reads nothing, changed files
done again, Ctrl-C, watch, status."""

import builtins
import collections
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

pytest.importorskip("distributed", reason="Dask distributed is not installed (python3-distributed)")
pytest.importorskip("tqdm", reason="tqdm is not installed (python3-tqdm)")

import capsift  # noqa: E402
from capsift.batch import cli, engine  # noqa: E402
from conftest import TESTDATA  # noqa: E402
from library import (  # noqa: E402
    Terminal, batch, build, check_library, done_count, error_of, extracted, rows, start_batch,
    temporaries, wait_for)

JOBS = ("--do", "extract,check,count")
KEPT = "kept: {} (not written by capsift-batch; --overwrite replaces it)"


@pytest.fixture(scope="module")
def first_run(tmp_path_factory):
    """The library after one run, with a sidecar of the first film's that
    the user made before it."""
    lib = build(tmp_path_factory.mktemp("library"))
    scratch = tmp_path_factory.mktemp("scratch")
    film = lib.readable[0]
    own = film.parent / sorted(extracted(film, scratch))[0]
    own.write_bytes(b"the user's own")
    result = batch("run", lib.root, "--workers", 2, *JOBS)
    return lib, own, result, scratch


def test_every_readable_file_done_each_damaged_one_recorded_with_its_error(first_run):
    lib, own, result, scratch = first_run
    failed = [f"failed: {p}: {error_of(p, scratch)}" for p in lib.damaged]
    assert (result.returncode, result.stdout) == (1, f"{len(lib.readable)} done, 4 failed, 0 up to date\n")
    assert sorted(result.stderr.splitlines()) == sorted(failed + [KEPT.format(own)])
    check_library(lib, scratch, kept={own})
    assert own.read_bytes() == b"the user's own"


def test_a_second_run_reads_no_media_and_has_nothing_to_do(first_run, monkeypatch, capsys):
    lib = first_run[0]
    opened = []
    real_open, real_os_open = builtins.open, os.open

    def spy_open(file, *args, **kwargs):
        opened.append(os.fspath(file) if isinstance(file, (str, os.PathLike)) else file)
        return real_open(file, *args, **kwargs)

    def spy_os_open(file, *args, **kwargs):
        opened.append(os.fspath(file))
        return real_os_open(file, *args, **kwargs)

    def refuse(*args, **kwargs):
        raise AssertionError("a second run over an unchanged library read a file")

    monkeypatch.setattr(builtins, "open", spy_open)
    monkeypatch.setattr(os, "open", spy_os_open)
    for name in ("tracks", "open", "extract", "check", "ocr"):
        monkeypatch.setattr(capsift, name, refuse)
    monkeypatch.setattr(engine, "start", refuse)
    assert cli.main(["run", str(lib.root), *JOBS]) == 0
    assert capsys.readouterr() == (
        f"nothing to do: {len(lib.readable)} up to date, 4 failed (--retry-failed runs them again)\n", "")
    assert [p for p in opened if str(p).startswith(str(lib.root))] == []


def test_changed_files_lost_outputs_and_failures_run_again(first_run):
    lib, own, _, scratch = first_run
    film, episode = lib.readable[0], lib.readable[27]
    stat = film.stat()
    os.utime(film, ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))
    lost = sorted(episode.parent.glob(episode.stem + ".*.sup"))
    assert len(lost) == 1
    lost[0].unlink()
    result = batch("run", lib.root, "--workers", 2, *JOBS, "--retry-failed", "--overwrite")
    failed = [f"failed: {p}: {error_of(p, scratch)}" for p in lib.damaged]
    assert (result.returncode, result.stdout) == (
        1, f"2 done, 4 failed, {len(lib.readable) - 2} up to date\n")
    assert sorted(result.stderr.splitlines()) == sorted(failed)
    check_library(lib, scratch)


def test_status(first_run):
    lib = first_run[0]
    db = lib.root / "capsift-catalogue.db"
    by_kind = collections.Counter(
        (t.language or "und", bool(t.forced)) for p in lib.readable for t in capsift.tracks(p))
    tracks = [f"tracks: {lang}{' forced' if forced else ''}: {n}" for (lang, forced), n in sorted(by_kind.items())]
    failed = [f"failed: {p}: {error_of(p, first_run[3])}" for p in sorted(map(str, lib.damaged))]
    result = batch("status", "--catalogue", db)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.splitlines() == [
        f"files: {len(lib.readable)} done, 4 failed, 0 pending, 0 changed since", *failed, *tracks]
    os.utime(lib.readable[1])
    document = json.loads(batch("status", "--json", "--catalogue", db).stdout)
    assert document["files"] == {"done": len(lib.readable), "failed": 4, "pending": 0, "changed": 1}
    assert sum(t["tracks"] for t in document["tracks"]) == sum(by_kind.values())


# A worker preload (Dask may import it more than once) that makes each
# extraction take longer.
SLOW_EXTRACT = """
import time
import capsift

if not hasattr(capsift.extract, "slowed"):
    _extract = capsift.extract

    def extract(*args, **kwargs):
        time.sleep(0.3)
        return _extract(*args, **kwargs)

    extract.slowed = True
    capsift.extract = extract
"""


def test_ctrl_c_keeps_what_is_done_and_the_next_run_does_the_rest(tmp_path):
    lib = build(tmp_path / "library", films=9, episodes=6, recordings=3)
    db = lib.root / "capsift-catalogue.db"
    slow = tmp_path / "slow_extract.py"
    slow.write_text(SLOW_EXTRACT)
    env = dict(os.environ, DASK_DISTRIBUTED__WORKER__PRELOAD=json.dumps([str(slow)]))
    run = start_batch("run", lib.root, "--workers", 2, *JOBS, env=env)
    try:
        wait_for(lambda: done_count(db) >= 3, "three files done")
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=120)
    finally:
        run.kill()
    recorded = rows(db, lib.root)
    done = sum(1 for r in recorded.values() if r[0] == "done")
    failed = sum(1 for r in recorded.values() if r[0] == "failed")
    left = len(lib.readable) + len(lib.damaged) - done - failed
    assert (run.returncode, out) == (130, "")
    assert err.splitlines()[-1] == f"interrupted: {done} done, {failed} failed, {left} left for the next run"
    assert left > 0 and temporaries(lib.root) == []
    # Whatever output exists is whole: what the library writes for its input.
    scratch = tmp_path / "scratch"
    for path in lib.readable:
        want = extracted(path, scratch)
        for name in want:
            if (path.parent / name).exists():
                assert (path.parent / name).read_bytes() == want[name]
    again = batch("run", lib.root, "--workers", 2, *JOBS)
    assert again.stdout == (
        f"{len(lib.readable) - done} done, {len(lib.damaged) - failed} failed, {done} up to date\n")
    check_library(lib, scratch)


@pytest.mark.parametrize("stderr", ["pipe", "terminal"])
def test_watch_takes_a_slowly_copied_file_once_it_stops_growing(tmp_path, stderr):
    """On a terminal, the bar counts the files taken and done."""
    root = tmp_path / "incoming"
    root.mkdir()
    db = root / "capsift-catalogue.db"
    data = (TESTDATA / "eng_1080p.sup").read_bytes()
    target = root / "late.sup"
    terminal = Terminal() if stderr == "terminal" else None
    watch = start_batch("watch", root, "--workers", 1, "--do", "extract", "--interval", "1",
                        **({"stderr": terminal.child} if terminal else {}))
    try:
        if terminal:
            terminal.started()
        wait_for(db.exists, "the catalogue")
        with open(target, "wb") as f:
            step = len(data) // 30 + 1
            for at in range(0, len(data), step):
                f.write(data[at:at + step])
                f.flush()
                time.sleep(0.1)
        wait_for(lambda: done_count(db) == 1, "the file done")
        watch.send_signal(signal.SIGINT)
        out, err = watch.communicate(timeout=60)
    finally:
        watch.kill()
    assert (watch.returncode, out) == (0, f"done: {target}\n")
    if terminal:
        shown = terminal.close()
        assert re.search(rb"1/1 \[[0-9:]+<[0-9:]+, .*subtitles/s\]", shown), shown
        assert shown.endswith(b"stopped: 1 done, 0 failed\r\n"), shown
    else:
        assert err == "stopped: 1 done, 0 failed\n"
    (name, sup), = extracted(target, tmp_path / "scratch").items()
    assert (root / name).read_bytes() == sup


def test_largest_first_and_progress_on_a_terminal(tmp_path):
    """One worker takes the files largest first; the progress shows files
    done and total, subtitles a second and time left, on stderr when it is a
    terminal (the other tests see none on a pipe)."""
    root = tmp_path / "library"
    root.mkdir()
    inputs = [root / n for n in ("fre_576p.sup", "eng_1080p.sup", "ger_720p.sup")]
    for path in inputs:
        path.write_bytes((TESTDATA / path.name).read_bytes())
    terminal = Terminal()
    run = subprocess.Popen([sys.executable, "-m", "capsift.batch", "run", root, "--workers", "1",
                            "--do", "extract,count"], stdout=subprocess.PIPE, stderr=terminal.child)
    try:
        terminal.started()
        out = run.communicate(timeout=120)[0]
    finally:
        run.kill()
    shown = terminal.close()
    assert (run.returncode, out) == (0, b"3 done, 0 failed, 0 up to date\n")
    assert re.search(rb"3/3 \[[0-9:]+<[0-9:]+, .*, [0-9]+ subtitles/s\]", shown), shown
    with sqlite3.connect(root / "capsift-catalogue.db") as c:
        order = [p for (p,) in c.execute("SELECT path FROM files ORDER BY finished")]
    assert order == [str(p) for p in sorted(inputs, key=lambda p: -p.stat().st_size)]


def test_inputs_whose_outputs_share_names_are_not_both_written(tmp_path):
    """film.m2ts and film.mks in one folder would both write film.en.sup:
    the larger keeps the names, the other fails saying why; with {ext} in the
    template both are written."""
    root = tmp_path / "library"
    root.mkdir()
    large, small = root / "film.m2ts", root / "film.mks"
    large.write_bytes((TESTDATA / "ts/eng_ger.m2ts").read_bytes())
    small.write_bytes((TESTDATA / "mkv/i_subtitles_only.mks").read_bytes())
    assert large.stat().st_size > small.stat().st_size
    result = batch("run", root, "--workers", 1, "--do", "extract")
    assert (result.returncode, result.stdout) == (1, "1 done, 1 failed, 0 up to date\n")
    assert result.stderr == (
        f"failed: {small}: its outputs would have the names of those of {large} (give --out a "
        "template with {ext} to tell them apart)\n")
    for name, sup in extracted(large, tmp_path / "scratch").items():
        assert (root / name).read_bytes() == sup
    apart = tmp_path / "apart"
    result = batch("run", root, "--workers", 1, "--do", "extract", "--catalogue", tmp_path / "c.db",
                   "--out", f"{apart}/{{stem}}.{{ext}}.{{lang}}{{forced}}.sup")
    assert (result.returncode, result.stderr) == (0, "")
    assert sorted(p.name for p in apart.iterdir()) == [
        "film.m2ts.de.sup", "film.m2ts.en.sup", "film.mks.de.forced.sup", "film.mks.en.sup"]
