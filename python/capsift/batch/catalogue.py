"""The catalogue of a library: an SQLite database (WAL mode) of the files
seen, their tracks, the outputs written for them and the text recognised,
with a full-text index over the text. Only the client process writes it.

The schema's version is PRAGMA user_version; opening a catalogue brings it
up to SCHEMA_VERSION through MIGRATIONS, one step per version, each in one
transaction."""

from __future__ import annotations

import sqlite3
import time
from typing import Dict, FrozenSet, Iterable, List, NamedTuple, Optional, Sequence, Tuple

DEFAULT_NAME = "capsift-catalogue.db"


class CatalogueError(Exception):
    """A catalogue that cannot be opened or is of a newer schema."""


# Each step takes the schema from version N to N + 1.
MIGRATIONS: Sequence[str] = (
    """
    CREATE TABLE files (
        id INTEGER PRIMARY KEY,
        path TEXT NOT NULL UNIQUE,
        size INTEGER NOT NULL,
        mtime_ns INTEGER NOT NULL,
        status TEXT NOT NULL CHECK (status IN ('pending', 'done', 'failed')),
        error TEXT,
        finished REAL,
        worker TEXT,
        jobs TEXT
    );
    CREATE TABLE tracks (
        file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
        id INTEGER NOT NULL,
        language TEXT,
        name TEXT,
        is_default INTEGER,
        forced INTEGER,
        display_sets INTEGER,
        forced_display_sets INTEGER,
        first REAL,
        last REAL,
        findings INTEGER,
        PRIMARY KEY (file_id, id)
    );
    CREATE TABLE outputs (
        path TEXT PRIMARY KEY,
        file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
        track INTEGER NOT NULL,
        bytes INTEGER NOT NULL,
        sha256 TEXT NOT NULL
    );
    CREATE INDEX outputs_file ON outputs(file_id);
    CREATE TABLE cues (
        id INTEGER PRIMARY KEY,
        file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
        track INTEGER NOT NULL,
        start REAL NOT NULL,
        end REAL NOT NULL,
        text TEXT NOT NULL
    );
    CREATE INDEX cues_file ON cues(file_id);
    -- The words of the cues, kept by record() a file's cues at a time (one
    -- statement for all of them is many times faster than a trigger a row).
    CREATE VIRTUAL TABLE cues_text USING fts5(text, content='cues', content_rowid='id');
    """,
)
SCHEMA_VERSION = len(MIGRATIONS)


class Known(NamedTuple):
    """What the catalogue holds of a file."""

    size: int
    mtime_ns: int
    status: str
    error: Optional[str]
    jobs: FrozenSet[str]  # the jobs done on it
    outputs: Tuple[str, ...]


class Hit(NamedTuple):
    path: str
    track: int
    start: float
    end: float
    text: str


class Catalogue:
    def __init__(self, path: str) -> None:
        self.path = path
        try:
            self.db = sqlite3.connect(path, isolation_level=None, timeout=30)
            self.db.execute("PRAGMA journal_mode=WAL")
            self.db.execute("PRAGMA synchronous=NORMAL")
            self.db.execute("PRAGMA foreign_keys=ON")
            self._migrate()
        except sqlite3.Error as e:
            raise CatalogueError(f"catalogue {path}: {e}") from None

    def _migrate(self) -> None:
        version = self.db.execute("PRAGMA user_version").fetchone()[0]
        if version > SCHEMA_VERSION:
            raise CatalogueError(
                f"catalogue {self.path}: schema {version} is newer than this capsift-batch's "
                f"({SCHEMA_VERSION})"
            )
        for step in range(version, SCHEMA_VERSION):
            # executescript commits first; the step and its version change
            # are one transaction.
            self.db.executescript(
                f"BEGIN; {MIGRATIONS[step]} PRAGMA user_version = {step + 1}; COMMIT;"
            )

    def close(self) -> None:
        self.db.close()

    def known(self) -> Dict[str, Known]:
        """Every file recorded, by path, with the outputs recorded for it."""
        outputs: Dict[int, List[str]] = {}
        for file_id, path in self.db.execute("SELECT file_id, path FROM outputs"):
            outputs.setdefault(file_id, []).append(path)
        return {
            path: Known(size, mtime, status, error, frozenset((jobs or "").split(",")) - {""},
                        tuple(outputs.get(file_id, ())))
            for file_id, path, size, mtime, status, error, jobs in self.db.execute(
                "SELECT id, path, size, mtime_ns, status, error, jobs FROM files"
            )
        }

    def output_paths(self) -> List[str]:
        return [p for (p,) in self.db.execute("SELECT path FROM outputs")]

    def mark_pending(self, items: Iterable) -> None:
        """Records the files a run is about to do (path, size, mtime_ns)."""
        with self._transaction():
            self.db.executemany(
                "INSERT INTO files (path, size, mtime_ns, status) VALUES (?, ?, ?, 'pending') "
                "ON CONFLICT (path) DO UPDATE SET size = excluded.size, "
                "mtime_ns = excluded.mtime_ns, status = 'pending', error = NULL",
                [(i.path, i.size, i.mtime_ns) for i in items],
            )

    def record(self, item, jobs: Iterable[str], result: dict) -> None:
        """Records a file's result: what jobs.process returns for ``jobs``.
        The file's tracks, outputs and cues replace those recorded before."""
        status = "failed" if result["error"] else "done"
        with self._transaction():
            (file_id,) = self.db.execute(
                "INSERT INTO files (path, size, mtime_ns, status, error, finished, worker, jobs) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (path) DO UPDATE SET "
                "size = excluded.size, mtime_ns = excluded.mtime_ns, status = excluded.status, "
                "error = excluded.error, finished = excluded.finished, worker = excluded.worker, "
                "jobs = excluded.jobs RETURNING id",
                (item.path, item.size, item.mtime_ns, status, result["error"], time.time(),
                 result["worker"], ",".join(sorted(jobs))),
            ).fetchone()
            if result["error"]:
                return
            self.db.execute(
                "INSERT INTO cues_text (cues_text, rowid, text) "
                "SELECT 'delete', id, text FROM cues WHERE file_id = ?", (file_id,))
            for table in ("tracks", "outputs", "cues"):
                self.db.execute(f"DELETE FROM {table} WHERE file_id = ?", (file_id,))
            self.db.executemany(
                "INSERT INTO tracks VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                [(file_id, t["id"], t["language"], t["name"], t["default"], t["forced"],
                  t["display_sets"], t["forced_display_sets"], t["first"], t["last"],
                  t["findings"]) for t in result["tracks"]],
            )
            # An output another file claimed before is this file's now.
            self.db.executemany(
                "INSERT OR REPLACE INTO outputs VALUES (?, ?, ?, ?, ?)",
                [(o["path"], file_id, o["track"], o["bytes"], o["sha256"])
                 for o in result["outputs"]],
            )
            self.db.executemany(
                "INSERT INTO cues (file_id, track, start, end, text) VALUES (?, ?, ?, ?, ?)",
                [(file_id, *cue) for cue in result["cues"]],
            )
            self.db.execute("INSERT INTO cues_text (rowid, text) SELECT id, text FROM cues "
                            "WHERE file_id = ?", (file_id,))

    def _transaction(self):
        db = self.db

        class Transaction:
            def __enter__(self):
                db.execute("BEGIN IMMEDIATE")

            def __exit__(self, kind, value, traceback):
                db.execute("COMMIT" if kind is None else "ROLLBACK")

        return Transaction()

    def files(self) -> List[tuple]:
        """(path, size, mtime_ns, status, error) of every file, by path."""
        return self.db.execute(
            "SELECT path, size, mtime_ns, status, error FROM files ORDER BY path"
        ).fetchall()

    def track_counts(self) -> List[tuple]:
        """(language, forced, tracks) over the files done."""
        return self.db.execute(
            "SELECT coalesce(t.language, 'und'), coalesce(t.forced, 0), count(*) FROM tracks t "
            "JOIN files f ON f.id = t.file_id WHERE f.status = 'done' "
            "GROUP BY 1, 2 ORDER BY 1, 2"
        ).fetchall()

    def search(self, words: Sequence[str], limit: int = 1000) -> List[Hit]:
        """The cues holding every word, by file and time. Each word is
        matched as a word (a prefix with a trailing *), not as FTS5 syntax."""
        query = " ".join(
            '"' + w.rstrip("*").replace('"', '""') + '"' + ("*" if w.endswith("*") else "")
            for w in words if w.rstrip("*")
        )
        if not query:
            return []
        return [Hit(*row) for row in self.db.execute(
            "SELECT f.path, c.track, c.start, c.end, c.text FROM cues_text "
            "JOIN cues c ON c.id = cues_text.rowid JOIN files f ON f.id = c.file_id "
            "WHERE cues_text MATCH ? ORDER BY f.path, c.track, c.start LIMIT ?",
            (query, limit),
        )]
