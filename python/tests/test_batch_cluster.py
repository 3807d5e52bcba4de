"""capsift-batch on a cluster: a scheduler and two `dask worker` processes on
127.0.0.1 standing in for machines that share the library's folders. The
same result as on this machine; a worker killed in the middle of a file;
search over the recognised text."""

import json
import os
import re
import signal
import subprocess
import sys
import warnings

import pytest

pytest.importorskip("distributed", reason="Dask distributed is not installed (python3-distributed)")
pytest.importorskip("tqdm", reason="tqdm is not installed (python3-tqdm)")

import capsift  # noqa: E402
from conftest import TESTDATA  # noqa: E402
from library import batch, build, check_library, error_of, extracted, wait_for  # noqa: E402

# A worker preload (Dask may import it more than once): the extraction of
# the file named in HOLD/file stops, its outputs made but not yet in place,
# on the first worker to reach it, which writes its process id in
# HOLD/claimed and waits to be killed.
HOLD_PRELOAD = """
import os
import time
import capsift

HOLD = os.environ["CAPSIFT_TEST_HOLD"]

if not hasattr(capsift.extract, "held"):
    _extract = capsift.extract

    def extract(path, *args, **kwargs):
        written = _extract(path, *args, **kwargs)
        want = os.path.join(HOLD, "file")
        if os.path.exists(want) and open(want).read() == os.fspath(path):
            try:
                fd = os.open(os.path.join(HOLD, "claimed"), os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            except FileExistsError:
                return written
            os.write(fd, str(os.getpid()).encode())
            os.close(fd)
            time.sleep(120)
        return written

    extract.held = True
    capsift.extract = extract
"""


class Cluster:
    def __init__(self, address, hold):
        self.address = address
        self.hold = hold


def _address(path):
    """The scheduler's address, once it has written its file whole."""
    try:
        return json.loads(path.read_text())["address"]
    except (OSError, ValueError, KeyError):
        return None


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    folder = tmp_path_factory.mktemp("cluster")
    hold = folder / "hold"
    hold.mkdir()
    preload = folder / "hold_preload.py"
    preload.write_text(HOLD_PRELOAD)
    address_file = folder / "scheduler.json"
    # The workers import the package the tests import, wherever they start.
    package = os.path.dirname(os.path.dirname(capsift.__file__))
    env = dict(os.environ, CAPSIFT_TEST_HOLD=str(hold),
               PYTHONPATH=os.pathsep.join([package, os.environ.get("PYTHONPATH", "")]))
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=folder)
    processes = [subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--no-dashboard", "--scheduler-file", address_file], **quiet)]
    try:
        wait_for(lambda: _address(address_file), "the scheduler")
        for name in ("one", "two"):
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                 address_file, "--host", "127.0.0.1", "--nthreads", "1", "--no-dashboard",
                 "--name", name, "--preload", preload, "--local-directory", folder], **quiet))
        from distributed import Client

        with warnings.catch_warnings():
            # Tornado's, on a client made outside an event loop.
            warnings.simplefilter("ignore", DeprecationWarning)
            with Client(scheduler_file=str(address_file), timeout=60) as client:
                client.wait_for_workers(2, timeout=60)
                address = client.scheduler.address
        yield Cluster(address, hold)
    finally:
        for process in reversed(processes):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def test_a_cluster_gives_what_this_machine_gives(cluster, tmp_path):
    lib = build(tmp_path / "library")
    result = batch("run", lib.root, "--scheduler", cluster.address, "--do", "extract,check,count")
    scratch = tmp_path / "scratch"
    failed = [f"failed: {p}: {error_of(p, scratch)}" for p in lib.damaged]
    assert (result.returncode, result.stdout) == (1, f"{len(lib.readable)} done, 4 failed, 0 up to date\n")
    assert sorted(result.stderr.splitlines()) == sorted(failed)
    check_library(lib, scratch)


def test_a_file_whose_worker_is_killed_is_done_on_another(cluster, tmp_path):
    lib = build(tmp_path / "library", films=4, episodes=3, recordings=1, discs=0)
    held = lib.readable[0]
    (cluster.hold / "file").write_text(str(held))
    claimed = cluster.hold / "claimed"
    run = subprocess.Popen(
        [sys.executable, "-m", "capsift.batch", "run", lib.root, "--scheduler", cluster.address,
         "--do", "extract,check,count"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        wait_for(lambda: claimed.exists() and claimed.read_text(), "a worker holding the file")
        os.kill(int(claimed.read_text()), signal.SIGKILL)
        out, err = run.communicate(timeout=120)
    finally:
        run.kill()
    assert (run.returncode, out) == (1, f"{len(lib.readable)} done, 4 failed, 0 up to date\n")
    check_library(lib, tmp_path / "scratch")


def test_outputs_in_a_mirrored_tree(cluster, tmp_path):
    lib = build(tmp_path / "library", films=3, episodes=2, recordings=1)
    mirror = tmp_path / "mirror"
    result = batch("run", lib.root, "--scheduler", cluster.address, "--do", "extract",
                   "--out", f"{mirror}/{{dir}}/{{stem}}.{{lang}}{{forced}}.sup")
    assert (result.returncode, result.stdout) == (1, f"{len(lib.readable)} done, 4 failed, 0 up to date\n")
    want = {}
    for path in lib.readable:
        folder = os.path.relpath(path.parent, lib.root)
        for name, data in extracted(path, tmp_path / "scratch").items():
            want[os.path.join(folder, name)] = data
    made = {str(p.relative_to(mirror)): p.read_bytes() for p in mirror.rglob("*") if p.is_file()}
    assert made == want
    assert [p for p in lib.root.rglob("*.sup") if p not in lib.readable] == []


WORD = re.compile(r"[A-Za-z]{4,}")


def _ocr_built():
    try:
        from capsift import _capsift_ocr  # noqa: F401 (imported to see that it exists)
    except ImportError:
        return False
    return True


@pytest.mark.skipif(not _ocr_built(), reason="capsift is built without Tesseract")
def test_search_finds_a_cue_by_a_word_and_gives_its_time(cluster, tmp_path):
    root = tmp_path / "library"
    root.mkdir()
    sample = root / "Film.sup"
    sample.write_bytes((TESTDATA / "ocr/ocr_eng.sup").read_bytes())
    result = batch("run", root, "--scheduler", cluster.address, "--do", "ocr", "--lang", "eng")
    assert (result.returncode, result.stdout, result.stderr) == (0, "1 done, 0 failed, 0 up to date\n", "")
    cues = capsift.ocr(sample, lang="eng")
    word = WORD.findall(cues[-1].text)[0]

    def line(cue):
        ms = round(cue.start * 1000)
        when = f"{ms // 3600000}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02}.{ms % 1000:03}"
        return f"{sample}\t0\t{when}\t{' / '.join(cue.text.splitlines())}"

    hits = [line(c) for c in cues if word.lower() in map(str.lower, WORD.findall(c.text))]
    found = batch("search", word.upper(), "--catalogue", root / "capsift-catalogue.db")
    assert (found.returncode, found.stdout.splitlines(), found.stderr) == (0, hits, "")
    missing = batch("search", "zzzyzzy", "--catalogue", root / "capsift-catalogue.db")
    assert (missing.returncode, missing.stdout, missing.stderr) == (1, "", "")
