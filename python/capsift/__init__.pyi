import datetime
import enum
import os
from typing import Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
Source = Union[Path, bytearray, memoryview]
Time = Union[float, int, datetime.timedelta, str]
TrackIds = Union[None, int, Iterable[int]]
Storage = str  # "auto", "local" or "remote"
Rate = Union[str, float, int]  # 23.976, 24, 25, 29.97, 50 or 59.94

class Error(Exception): ...
class IoError(Error, OSError): ...
class InvalidEbmlError(Error): ...
class InvalidVintError(Error): ...
class InvalidMkvError(Error): ...
class InvalidTsError(Error): ...
class InvalidPgsError(Error): ...
class NoPgsTracksError(Error): ...
class TrackNotFoundError(Error): ...
class UnknownFormatError(Error): ...
class EncodingError(Error): ...
class OcrError(Error): ...

class Track:
    @property
    def id(self) -> int: ...
    @property
    def container(self) -> str: ...
    @property
    def language(self) -> Optional[str]: ...
    @property
    def name(self) -> Optional[str]: ...
    @property
    def default(self) -> Optional[bool]: ...
    @property
    def forced(self) -> Optional[bool]: ...
    @property
    def display_sets(self) -> Optional[int]: ...
    @property
    def indexed(self) -> Optional[bool]: ...
    @property
    def forced_display_sets(self) -> Optional[int]: ...
    @property
    def first(self) -> Optional[float]: ...
    @property
    def last(self) -> Optional[float]: ...

class State(enum.Enum):
    NORMAL = 0x00
    ACQUISITION_POINT = 0x40
    EPOCH_START = 0x80

class Crop:
    x: int
    y: int
    width: int
    height: int

class CompositionObject:
    object_id: int
    window_id: int
    x: int
    y: int
    crop: Optional[Crop]
    forced: bool

class Composition:
    video_width: int
    video_height: int
    frame_rate: int
    number: int
    state: State
    palette_update: bool
    palette_id: int
    objects: List[CompositionObject]

class Window:
    id: int
    x: int
    y: int
    width: int
    height: int

class Palette:
    @property
    def id(self) -> int: ...
    @property
    def version(self) -> int: ...
    @property
    def entries(self) -> npt.NDArray[np.uint8]: ...
    @property
    def rgba(self) -> npt.NDArray[np.uint8]: ...

class Object:
    @property
    def id(self) -> int: ...
    @property
    def version(self) -> int: ...
    @property
    def width(self) -> Optional[int]: ...
    @property
    def height(self) -> Optional[int]: ...
    @property
    def pixels(self) -> Optional[npt.NDArray[np.uint8]]: ...

class DisplaySet:
    @property
    def track(self) -> int: ...
    @property
    def pts(self) -> float: ...
    @property
    def pts_ticks(self) -> int: ...
    @property
    def state(self) -> State: ...
    @property
    def composition(self) -> Optional[Composition]: ...
    @property
    def windows(self) -> List[Window]: ...
    @property
    def palettes(self) -> List[Palette]: ...
    @property
    def objects(self) -> List[Object]: ...
    @property
    def image_position(self) -> Optional[Tuple[int, int]]: ...
    def to_bytes(self) -> bytes: ...
    def image(self) -> npt.NDArray[np.uint8]: ...

class Reader:
    @property
    def tracks(self) -> List[Track]: ...
    @property
    def container(self) -> str: ...
    def __iter__(self) -> Iterator[DisplaySet]: ...
    def __next__(self) -> DisplaySet: ...
    def close(self) -> None: ...
    def __enter__(self) -> Reader: ...
    def __exit__(self, *exc: object) -> None: ...

class Finding:
    @property
    def track(self) -> int: ...
    @property
    def kind(self) -> str: ...
    @property
    def index(self) -> Optional[int]: ...
    @property
    def pts(self) -> Optional[float]: ...
    @property
    def message(self) -> str: ...

class Written:
    @property
    def path(self) -> str: ...
    @property
    def track(self) -> int: ...
    @property
    def bytes(self) -> int: ...
    @property
    def dropped(self) -> int: ...

class Cue(NamedTuple):
    start: float
    end: float
    text: str

def tracks(path: Source, *, playlist: Optional[int] = ..., count: bool = ...) -> List[Track]: ...
def open(
    source: Source,
    *,
    tracks: TrackIds = ...,
    start: Optional[Time] = ...,
    end: Optional[Time] = ...,
    forced_only: bool = ...,
    storage: Storage = ...,
    threads: int = ...,
    playlist: Optional[int] = ...,
) -> Reader: ...
def extract(
    path: Source,
    output: Union[str, os.PathLike[str]],
    *,
    tracks: TrackIds = ...,
    start: Optional[Time] = ...,
    end: Optional[Time] = ...,
    forced_only: bool = ...,
    media_server_names: bool = ...,
    storage: Storage = ...,
    threads: int = ...,
    playlist: Optional[int] = ...,
) -> List[Written]: ...
def edit(
    source: Source,
    output: Union[str, os.PathLike[str]],
    *,
    tracks: TrackIds = ...,
    shift: Optional[Time] = ...,
    fps: Union[None, str, Tuple[Rate, Rate]] = ...,
    sync: Optional[Sequence[Tuple[Time, Time]]] = ...,
    crop: Optional[Tuple[int, int]] = ...,
    crop_to: Optional[Tuple[int, int]] = ...,
    move_y: Optional[int] = ...,
    forced: Optional[str] = ...,
    forced_from: Optional[Time] = ...,
    forced_to: Optional[Time] = ...,
    start: Optional[Time] = ...,
    end: Optional[Time] = ...,
    forced_only: bool = ...,
    media_server_names: bool = ...,
    storage: Storage = ...,
    threads: int = ...,
    playlist: Optional[int] = ...,
) -> List[Written]: ...
retime = edit
def check(source: Source, *, tracks: TrackIds = ...) -> List[Finding]: ...
def encode(display_sets: Iterable[DisplaySet], path: Union[str, os.PathLike[str]]) -> int: ...
def ocr(
    source: Source,
    *,
    track: Optional[int] = ...,
    lang: Optional[str] = ...,
    start: Optional[Time] = ...,
    end: Optional[Time] = ...,
    forced_only: bool = ...,
    workers: int = ...,
    playlist: Optional[int] = ...,
) -> List[Cue]: ...
def write_srt(cues: Sequence[Cue], path: Union[str, os.PathLike[str]]) -> None: ...
def write_vtt(cues: Sequence[Cue], path: Union[str, os.PathLike[str]]) -> None: ...
