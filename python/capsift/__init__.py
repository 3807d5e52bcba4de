"""capsift: Blu-ray PGS subtitles from Matroska, MPEG-TS/M2TS, Blu-ray playlists
and folders, and .sup files, read inline at the speed of the C++ library.

    import capsift

    for track in capsift.tracks("film.mkv"):
        print(track.id, track.language, track.forced)

    with capsift.open("film.mkv", tracks=3, start="1:00") as reader:
        for ds in reader:
            print(ds.pts, ds.state, ds.image().shape)

Plain functions serve the common jobs (tracks, extract, retime, edit, check,
encode, ocr);
open() gives a reader of display sets for the rest. Every call that reads,
decodes or recognises releases the GIL, so threads reading different files
run at once. Errors are capsift.Error subclasses with the library's messages.
"""

from __future__ import annotations

import datetime
import math
import os
from typing import Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

from . import _capsift
from ._capsift import (
    Composition,
    CompositionObject,
    Crop,
    DisplaySet,
    Finding,
    Object,
    Palette,
    State,
    Track,
    Window,
    Written,
)
from ._errors import (
    EncodingError,
    Error,
    InvalidEbmlError,
    InvalidMkvError,
    InvalidPgsError,
    InvalidTsError,
    InvalidVintError,
    IoError,
    NoPgsTracksError,
    OcrError,
    TrackNotFoundError,
    UnknownFormatError,
)

__version__: str = _capsift.version

__all__ = [
    "__version__",
    "tracks",
    "open",
    "Reader",
    "extract",
    "retime",
    "edit",
    "check",
    "encode",
    "ocr",
    "Cue",
    "CueLine",
    "CueSpan",
    "write_srt",
    "write_vtt",
    "write_json",
    "Track",
    "DisplaySet",
    "State",
    "Composition",
    "CompositionObject",
    "Crop",
    "Window",
    "Palette",
    "Object",
    "Finding",
    "Written",
    "Error",
    "IoError",
    "InvalidEbmlError",
    "InvalidVintError",
    "InvalidMkvError",
    "InvalidTsError",
    "InvalidPgsError",
    "NoPgsTracksError",
    "TrackNotFoundError",
    "UnknownFormatError",
    "EncodingError",
    "OcrError",
]

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
# A path, or (any bytes-like object but bytes, which is a path) a whole file.
Source = Union[Path, bytearray, memoryview]
Time = Union[float, int, datetime.timedelta, str]
Rate = Union[str, float, int]

_STORAGE = {"auto": 0, "local": 1, "remote": 2}


def _source(source: Source) -> object:
    if isinstance(source, (str, bytes, os.PathLike)):
        return os.fspath(source)
    try:
        return memoryview(source).cast("B")
    except TypeError:
        raise TypeError(
            f"source must be a path or a bytes-like object, not {type(source).__name__}"
        ) from None


def _ms(value: Optional[Time], name: str) -> Optional[float]:
    """A time in milliseconds: seconds, a timedelta, or "[[H:]M:]S" text."""
    if value is None:
        return None
    if isinstance(value, datetime.timedelta):
        ms = value.total_seconds() * 1000.0
    elif isinstance(value, str):
        ms = _capsift.parse_time(value)
        if ms is None:
            raise ValueError(f"Invalid timestamp for {name}: {value}")
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        ms = float(value) * 1000.0
    else:
        raise TypeError(
            f"{name} must be seconds, a timedelta or a string, not {type(value).__name__}"
        )
    # A time on the stream: before its start there is nothing to read.
    if ms < 0:
        raise ValueError(
            f"Invalid timestamp for {name}: {value} (a time on the stream cannot be negative)"
        )
    return ms


def _track_ids(tracks: Union[None, int, Iterable[int]]) -> List[int]:
    if tracks is None:
        return []
    if isinstance(tracks, int):
        return [tracks]
    return [int(t) for t in tracks]


def _options(
    tracks: Union[None, int, Iterable[int]] = None,
    start: Optional[Time] = None,
    end: Optional[Time] = None,
    forced_only: bool = False,
    storage: str = "auto",
    threads: int = 0,
    playlist: Optional[int] = None,
) -> "_capsift.ReadOptions":
    options = _capsift.ReadOptions()
    options.tracks = _track_ids(tracks)
    options.start_ms = _ms(start, "start")
    options.end_ms = _ms(end, "end")
    options.forced_only = bool(forced_only)
    if storage not in _STORAGE:
        raise ValueError(f"storage must be 'auto', 'local' or 'remote', not {storage!r}")
    options.storage = _STORAGE[storage]
    if threads < 0:
        raise ValueError("threads must be 0 (one per core) or more")
    options.threads = threads
    options.playlist = playlist
    return options


def tracks(path: Source, *, playlist: Optional[int] = None, count: bool = False) -> List[Track]:
    """The PGS tracks of a file, in container order, as `capsift tracks --json`
    lists them.

    path: a Matroska, MPEG-TS/M2TS or .sup file, a Blu-ray playlist (.mpls) or
    disc folder, or the bytes of a whole file (any bytes-like object but bytes).
    playlist: the playlist of a disc folder to describe (00800.mpls is 800);
    the main title by default.
    count: read every display set, so that each Track's display_sets is the
    count read and forced_display_sets, first and last (seconds) are filled in.
    """
    return _capsift.tracks(_source(path), playlist, count)


class Reader:
    """The display sets of a file, one at a time, in the order the C++
    Extractor gives them (open() makes one). A context manager and an iterator;
    close() (or leaving the with block) frees the file. DisplaySet objects stay
    valid after the reader is closed."""

    def __init__(self, source: Source, options: "_capsift.ReadOptions") -> None:
        self._reader = _capsift.Reader(_source(source), options)

    @property
    def tracks(self) -> List[Track]:
        """The tracks selected, in container order."""
        return self._reader.tracks

    @property
    def container(self) -> str:
        """'Matroska', 'M2ts', 'TransportStream', 'Sup' or 'Playlist'."""
        return self._reader.container

    def __iter__(self) -> Iterator[DisplaySet]:
        return self._reader

    def __next__(self) -> DisplaySet:
        return next(self._reader)

    def close(self) -> None:
        """Stops the reading and closes the file."""
        self._reader.close()

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def open(
    source: Source,
    *,
    tracks: Union[None, int, Iterable[int]] = None,
    start: Optional[Time] = None,
    end: Optional[Time] = None,
    forced_only: bool = False,
    storage: str = "auto",
    threads: int = 0,
    playlist: Optional[int] = None,
) -> Reader:
    """Opens a file for its display sets: ``with capsift.open(p) as r: for ds in r``.

    source: a path (str, bytes or os.PathLike) or the bytes of a whole file
    (bytearray, memoryview or any other bytes-like object but bytes).
    tracks: a track id or ids (Matroska track numbers, TS PIDs, 0 for .sup);
    every track by default. An id the file does not have selects nothing.
    start, end: the time range, as seconds (float), a datetime.timedelta or a
    string as the command line takes it ("1:02:03.5", "75", "1:15"). A display
    set exactly at end is read. With a start, each track begins where a decoder
    can start: at the last Epoch Start or Acquisition Point before it if need be.
    forced_only: each track's forced-only stream: what shows forced objects,
    made to decode on its own, and the display sets that clear them.
    storage: 'auto', 'local' or 'remote' (a network share): how a Matroska cue
    index's reads are made.
    threads: how many threads the reading may use; 0, one per core.
    playlist: the playlist of a disc folder (00800.mpls is 800); a disc is read
    by its path, so bytes take no playlist (ValueError).

    Raises a capsift.Error subclass when the file cannot be opened or read.
    """
    return Reader(source, _options(tracks, start, end, forced_only, storage, threads, playlist))


def extract(
    path: Source,
    output: Union[str, "os.PathLike[str]"],
    *,
    tracks: Union[None, int, Iterable[int]] = None,
    start: Optional[Time] = None,
    end: Optional[Time] = None,
    forced_only: bool = False,
    media_server_names: bool = False,
    storage: str = "auto",
    threads: int = 0,
    playlist: Optional[int] = None,
) -> List[Written]:
    """Writes each selected track as a .sup file, named as `capsift extract -o
    OUTPUT` names them, and returns what was written (path, track, bytes).

    output: the file for one track; for several, OUTPUT's stem with
    _track<id> added ("subs.sup": subs_track3.sup, subs_track4.sup); a folder
    ("subs/"); or a name template with fields {stem}, {id}, {lang}, {forced},
    {default} and {name}. media_server_names: "<stem>.<lang>[.forced].sup",
    in output as a folder, or beside the input when output is "".
    Every file is complete or absent: a failure leaves existing files as they
    were. A path that names the input itself is refused. path may be the bytes
    of a whole file where output names the files itself; a template, a folder
    and media_server_names take the input's name, so they need a path
    (ValueError otherwise). The other options
    are open()'s. Tracks without display sets get no file.
    """
    options = _options(tracks, start, end, forced_only, storage, threads, playlist)
    return _capsift.extract(_source(path), os.fspath(output), media_server_names, options)


# Edit times lie within this many 90 kHz ticks of zero (the library's
# kMaxEditTicks); one more is out of range, which the library then names.
_MAX_EDIT_TICKS = 1 << 36


def _ticks(value: Time, name: str) -> int:
    """A signed time in 90 kHz ticks: seconds, a timedelta, or text as the
    command line takes it ("-1.5", "0:00:02.250", "-0:01:00": the sign applies
    to the whole time)."""
    if isinstance(value, str):
        negative = value.startswith("-")
        text = value[1:] if negative else value
        ms = None if text.startswith(("-", "+")) else _capsift.parse_time(text)
    else:
        # _ms takes times on the stream, never negative: the sign apart.
        negative = not isinstance(value, bool) and isinstance(
            value, (int, float, datetime.timedelta)
        ) and value < type(value)(0)
        ms = _ms(-value if negative else value, name)  # type: ignore[operator]
    if ms is None or not math.isfinite(ms):
        raise ValueError(f"Invalid timestamp for {name}: {value}")
    ticks = min(math.floor(abs(ms) * 90.0 + 0.5), _MAX_EDIT_TICKS + 1)
    return -ticks if negative else ticks


def _pair(value: object, name: str, use: str) -> Tuple[int, int]:
    try:
        first, second = value  # type: ignore[misc]
        pair = (int(first), int(second))
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be {use}, not {value!r}") from None
    if not all(0 <= v <= 0xFFFF for v in pair):
        raise ValueError(f"{name} must be {use}, not {value!r}")
    return pair


def _edit(
    shift: Optional[Time],
    fps: Union[None, str, Tuple[Rate, Rate]],
    sync: Optional[Sequence[Tuple[Time, Time]]],
    crop: Optional[Tuple[int, int]],
    crop_to: Optional[Tuple[int, int]],
    move_y: Optional[int],
    forced: Optional[str],
    forced_from: Optional[Time],
    forced_to: Optional[Time],
) -> "_capsift.Edit":
    edit = _capsift.Edit()
    if shift is not None:
        edit.shift = _ticks(shift, "shift")
    if fps is not None:
        rates = fps.split(":") if isinstance(fps, str) else list(fps)
        names = [r if isinstance(r, str) else f"{r:g}" for r in rates]
        if len(names) != 2 or not edit.set_fps(*names):
            raise ValueError(
                f"fps must be 'FROM:TO' or (FROM, TO) of 23.976, 24, 25, 29.97, 50, 59.94, not {fps!r}"
            )
    if sync is not None:
        try:
            (a, a2), (b, b2) = sync
        except (TypeError, ValueError):
            raise ValueError(f"sync must be ((A, A2), (B, B2)), four times, not {sync!r}") from None
        edit.set_sync(*(_ticks(t, "sync") for t in (a, a2, b, b2)))
    if crop is not None:
        edit.crop_top, edit.crop_bottom = _pair(crop, "crop", "(top, bottom) in lines")
    if crop_to is not None:
        edit.crop_width, edit.crop_height = _pair(crop_to, "crop_to", "(width, height) in pixels")
        if not edit.crop_width or not edit.crop_height:
            raise ValueError(f"crop_to must be (width, height) in pixels, not {crop_to!r}")
    if move_y is not None:
        if not isinstance(move_y, int) or isinstance(move_y, bool) or not -0xFFFF <= move_y <= 0xFFFF:
            raise ValueError(f"move_y must be a number of lines, negative upward, not {move_y!r}")
        edit.move_y = move_y
    if forced is not None:
        if forced not in ("set", "clear"):
            raise ValueError(f"forced must be 'set' or 'clear', not {forced!r}")
        edit.forced = forced == "set"
    for name, value in (("forced_from", forced_from), ("forced_to", forced_to)):
        if value is None:
            continue
        if forced is None:
            raise ValueError("forced_from and forced_to need forced")
        ticks = _ticks(value, name)
        if ticks < 0:
            raise ValueError(f"{name} must not be before zero, not {value!r}")
        setattr(edit, name, ticks)
    if all(v is None for v in (shift, fps, sync, crop, crop_to, move_y, forced)):
        raise ValueError("nothing to edit: give shift, fps, sync, crop, crop_to, move_y or forced")
    problem = _capsift.edit_problem(edit)
    if problem is not None:
        raise ValueError(problem)
    return edit


def edit(
    source: Source,
    output: Union[str, "os.PathLike[str]"],
    *,
    tracks: Union[None, int, Iterable[int]] = None,
    shift: Optional[Time] = None,
    fps: Union[None, str, Tuple[Rate, Rate]] = None,
    sync: Optional[Sequence[Tuple[Time, Time]]] = None,
    crop: Optional[Tuple[int, int]] = None,
    crop_to: Optional[Tuple[int, int]] = None,
    move_y: Optional[int] = None,
    forced: Optional[str] = None,
    forced_from: Optional[Time] = None,
    forced_to: Optional[Time] = None,
    start: Optional[Time] = None,
    end: Optional[Time] = None,
    forced_only: bool = False,
    media_server_names: bool = False,
    storage: str = "auto",
    threads: int = 0,
    playlist: Optional[int] = None,
) -> List[Written]:
    """Writes each selected track as a .sup file with its times, picture or
    forced flags edited, as `capsift edit` (or `capsift retime`) does, and
    returns what was written (path, track, bytes, and dropped: the display
    sets left out because they would start before zero). Only those fields
    change: every bitmap and palette, and every other byte, stays as read.

    shift: seconds (may be negative), a timedelta, or text ("-1.5",
    "0:00:02.250"). fps: "FROM:TO" or (FROM, TO) of the Blu-ray rates 23.976,
    24, 25, 29.97, 50, 59.94 (23.976 is 24000/1001): every time scales by
    FROM/TO and each composition's frame-rate code follows TO. sync:
    ((A, A2), (B, B2)), the linear map taking time A to A2 and B to B2.
    crop: (top, bottom) lines taken off the picture; crop_to: (width, height),
    a centred crop. move_y: lines, downward positive. Windows that would
    leave the new frame move back inside with a 2% margin, their objects with
    them. forced: "set" or "clear" the forced flag of every composition
    object, in display sets whose new time is at or after forced_from and at
    or before forced_to. The edits apply in that order: times (fps, sync,
    shift, rounded once to the 90 kHz tick), the picture, the flags.

    output and the other options are extract()'s. Raises ValueError for edit
    values that cannot apply (the library's words: "the sync points must be
    at different times"), EncodingError naming the display set when a window
    or bitmap does not fit the new frame, and the errors of extract().
    """
    changes = _edit(shift, fps, sync, crop, crop_to, move_y, forced, forced_from, forced_to)
    options = _options(tracks, start, end, forced_only, storage, threads, playlist)
    return _capsift.edit(_source(source), os.fspath(output), media_server_names, options, changes)


def retime(source: Source, output: Union[str, "os.PathLike[str]"], **options: object) -> List[Written]:
    """edit() under the name of `capsift retime`: both take every edit
    (shift, fps and sync are the times; see edit())."""
    return edit(source, output, **options)  # type: ignore[arg-type]


def check(source: Source, *, tracks: Union[None, int, Iterable[int]] = None) -> List[Finding]:
    """What is wrong with the PGS streams of a file, as `capsift check` finds
    it: a list of Finding (track, kind, index, pts, message), in stream order
    per track. An empty list: nothing found. Raises capsift.Error only when
    the check cannot run (the file cannot be opened or its container read)."""
    return _capsift.check(_source(source), _track_ids(tracks))


def encode(display_sets: Iterable[DisplaySet], path: Union[str, "os.PathLike[str]"]) -> int:
    """Writes display sets as a .sup file at ``path`` (complete or absent) and
    returns its size in bytes. The display sets of open() written back give
    the bytes that DisplaySet.to_bytes() gives."""
    return _capsift.encode(list(display_sets), os.fspath(path))


class CueSpan(NamedTuple):
    """A run of a line's text in one slant."""

    text: str
    italic: bool = False


class CueLine(NamedTuple):
    """One line of a cue: its spans (their texts make the line's), the
    colour of its fill ("#rrggbb", from the palette entry its ink uses
    most), whether that is plain (white or a light grey), and the engine's
    confidence in its least sure word (0 to 100)."""

    spans: Tuple[CueSpan, ...]
    colour: str = "#ffffff"
    plain: bool = True
    confidence: float = 100.0

    @property
    def text(self) -> str:
        return "".join(span.text for span in self.spans)


class Cue(NamedTuple):
    """A subtitle's text and when it shows, in seconds; its lines with
    their slant and colour; where it sits ("top" or "bottom", and its top
    and bottom in percent of the frame's height); the engine's confidence
    in its least sure word (0 to 100). A cue made by hand may give only
    start, end and text."""

    start: float
    end: float
    text: str
    lines: Tuple[CueLine, ...] = ()
    placement: str = "bottom"
    top: float = 0.0
    bottom: float = 100.0
    confidence: float = 100.0


def _cue_of(raw) -> Cue:
    start, end, text, placement, top, bottom, confidence, lines = raw
    return Cue(start / 1000.0, end / 1000.0, text,
               tuple(CueLine(tuple(CueSpan(t, i) for t, i in spans), colour, plain, conf)
                     for spans, colour, plain, conf in lines),
               placement, top, bottom, confidence)


def _raw_of(c: Cue):
    return (c.start * 1000.0, c.end * 1000.0, c.text, c.placement, c.top, c.bottom,
            c.confidence,
            [([(s.text, s.italic) for s in line.spans], line.colour, line.plain,
              line.confidence) for line in c.lines])


def _ocr_module():
    try:
        from . import _capsift_ocr
    except ImportError:
        return None
    return _capsift_ocr


def ocr(
    source: Source,
    *,
    track: Optional[int] = None,
    lang: Optional[str] = None,
    start: Optional[Time] = None,
    end: Optional[Time] = None,
    forced_only: bool = False,
    workers: int = 0,
    playlist: Optional[int] = None,
) -> List[Cue]:
    """The text of one track, read by Tesseract, as a list of Cue(start, end,
    text).

    track: the track id; the file's only track by default (a file with
    several needs one). lang: Tesseract's language ("eng", "deu+eng") or a
    container's code ("en", "ger", "pt-BR"); the track's language by default.
    workers: Tesseract engines at work at once; 0, one per core. The other
    options are open()'s. Raises OcrError where capsift was built without
    Tesseract or a language's models are missing.
    """
    module = _ocr_module()
    if module is None:
        raise OcrError("OCR: capsift was built without Tesseract (libtesseract-dev)")
    options = _options(track, start, end, forced_only, "auto", 0, playlist)
    cues = module.recognise(_source(source), track, lang, workers, options)
    return [_cue_of(raw) for raw in cues]


def _write_cues(cues: Sequence[Cue], path: Union[str, "os.PathLike[str]"], form: str,
                italics: bool, colours: bool) -> None:
    module = _ocr_module()
    if module is None:
        raise OcrError("OCR: capsift was built without Tesseract (libtesseract-dev)")
    module.write_cues([_raw_of(c) for c in cues], os.fspath(path), form, italics, colours)


def write_srt(cues: Sequence[Cue], path: Union[str, "os.PathLike[str]"], *,
              italics: bool = True, colours: bool = False) -> None:
    """Writes cues as a SubRip (.srt) file, as `capsift ocr` writes it:
    italic spans in <i> tags (unless italics=False), top cues marked
    {\\an8}, and with colours=True the lines that are not plain in
    <font color> tags."""
    _write_cues(cues, path, "srt", italics, colours)


def write_vtt(cues: Sequence[Cue], path: Union[str, "os.PathLike[str]"], *,
              italics: bool = True, colours: bool = False) -> None:
    """Writes cues as a WebVTT (.vtt) file, as `capsift ocr` writes it, with
    the same options as write_srt()."""
    _write_cues(cues, path, "vtt", italics, colours)


def write_json(cues: Sequence[Cue], path: Union[str, "os.PathLike[str]"]) -> None:
    """Writes cues as JSON, as `capsift ocr -o NAME.json` writes them (the
    schema "capsift-cues/1", README)."""
    _write_cues(cues, path, "json", True, False)
