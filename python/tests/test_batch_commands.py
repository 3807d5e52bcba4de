"""capsift-batch's messages, exit statuses and catalogue versions, none of
which needs a cluster."""

import sqlite3

import pytest

from library import batch

JOBS_ERROR = "capsift-batch run: error: argument --do: unknown job dance (jobs: extract, ocr, check, count)"
WORKERS_ERROR = "capsift-batch run: error: argument --workers: not a positive number: 0"
BOTH_ERROR = "capsift-batch run: error: argument --scheduler: not allowed with argument --workers"


@pytest.mark.parametrize("args,last_line", [
    (["--do", "extract,dance"], JOBS_ERROR),
    (["--workers", "0"], WORKERS_ERROR),
    (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], BOTH_ERROR),
])
def test_bad_options_are_usage_errors(tmp_path, args, last_line):
    result = batch("run", tmp_path, *args)
    assert (result.returncode, result.stdout, result.stderr.splitlines()[-1]) == (2, "", last_line)
    assert not (tmp_path / "capsift-catalogue.db").exists()


def test_messages_without_work(tmp_path):
    missing = tmp_path / "none"
    cases = [
        (["run", missing], 2, "", f"capsift-batch: no such file or folder: {missing}\n"),
        (["status", "--catalogue", missing], 2, "",
         f"capsift-batch: no catalogue at {missing} (give --catalogue, or run first)\n"),
        (["run", tmp_path], 0, "nothing to do: 0 up to date\n", ""),
        (["status", "--catalogue", tmp_path / "capsift-catalogue.db"], 0,
         "files: 0 done, 0 failed, 0 pending, 0 changed since\n", ""),
        (["search", "word", "--catalogue", tmp_path / "capsift-catalogue.db"], 1, "", ""),
    ]
    for args, status, out, err in cases:
        result = batch(*args)
        assert (result.returncode, result.stdout, result.stderr) == (status, out, err), args


def test_a_catalogue_is_brought_to_the_schema_and_a_newer_one_refused(tmp_path):
    old, newer = tmp_path / "old.db", tmp_path / "newer.db"
    sqlite3.connect(old).close()
    with sqlite3.connect(newer) as c:
        c.execute("PRAGMA user_version = 99")
    result = batch("status", "--catalogue", old)
    assert (result.returncode, result.stderr) == (0, "")
    with sqlite3.connect(old) as c:
        assert c.execute("PRAGMA user_version").fetchone()[0] >= 1
        assert c.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
    result = batch("status", "--catalogue", newer)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == (f"capsift-batch: catalogue {newer}: schema 99 is newer than this "
                             f"capsift-batch's ({_schema(old)})\n")


def _schema(path):
    with sqlite3.connect(path) as c:
        return c.execute("PRAGMA user_version").fetchone()[0]


def _result(cues):
    return {"worker": "w", "error": None, "tracks": [], "outputs": [], "kept": [],
            "cues": cues, "subtitles": len(cues)}


def test_a_file_recorded_again_replaces_its_cues_and_their_words(tmp_path):
    from capsift.batch.catalogue import Catalogue
    from capsift.batch.discovery import Item

    catalogue = Catalogue(str(tmp_path / "c.db"))
    film, other = (Item(f"/lib/{n}.mkv", "/lib", 1, 1, False) for n in ("film", "other"))
    catalogue.record(film, ["ocr"], _result([(3, 1.0, 2.0, "old words"), (3, 5.0, 6.0, "words")]))
    catalogue.record(other, ["ocr"], _result([(4, 7.5, 8.0, "other words")]))
    catalogue.record(film, ["ocr"], _result([(3, 9.0, 9.5, "new words")]))
    assert catalogue.search(["old"]) == []
    assert [(h.path, h.track, h.start, h.text) for h in catalogue.search(["WORDS"])] == [
        ("/lib/film.mkv", 3, 9.0, "new words"), ("/lib/other.mkv", 4, 7.5, "other words")]
    assert [h.text for h in catalogue.search(["wor*", "oth*"])] == ["other words"]
    assert catalogue.search(['"', "*"]) == []
    # Raises where the index and the cues disagree.
    catalogue.db.execute("INSERT INTO cues_text (cues_text, rank) VALUES ('integrity-check', 1)")
    catalogue.close()


@pytest.mark.parametrize("workers,threads,scheduler,tasks,want", [
    (None, None, None, None, (8, 1)),  # one process a core
    (2, None, None, None, (2, 4)),  # the cores shared out
    (None, None, None, 1, (1, 8)),  # one film has every core
    (None, None, None, 3, (3, 2)),
    (16, None, None, None, (8, 1)),  # never more processes than cores
    (2, 3, None, None, (2, 3)),  # threads as asked
    (None, None, "tcp://127.0.0.1:8786", 1, (None, 1)),  # the cluster's workers decide
])
def test_the_embedded_cluster_stays_within_the_cores(monkeypatch, workers, threads, scheduler,
                                                      tasks, want):
    from capsift.batch import engine

    monkeypatch.setattr(engine, "cores", lambda: 8)
    assert engine.plan(workers, threads, scheduler, tasks) == want
