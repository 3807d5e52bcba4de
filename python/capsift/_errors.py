"""The exceptions capsift raises: one base, capsift.Error, and a subclass per
kind of error the library reports, each with the library's message."""

from __future__ import annotations

from typing import Optional


class Error(Exception):
    """Base of every error the capsift library reports."""


class IoError(Error, OSError):
    """Reading or writing a file failed. Where the system gave an error number,
    the exception is also the matching OSError subclass (FileNotFoundError,
    PermissionError, ...) and carries it in ``errno``."""

    def __str__(self) -> str:
        return self.strerror if self.strerror is not None else Error.__str__(self)


class InvalidEbmlError(Error):
    """A Matroska file's EBML structure cannot be read."""


class InvalidVintError(Error):
    """A Matroska file holds a malformed EBML variable-length integer."""


class InvalidMkvError(Error):
    """A Matroska file's contents cannot be read."""


class InvalidTsError(Error):
    """A transport stream (.ts, .m2ts) cannot be read."""


class InvalidPgsError(Error):
    """A PGS stream cannot be read."""


class NoPgsTracksError(Error):
    """The file has no PGS track."""


class TrackNotFoundError(Error):
    """A track id that the file does not have was asked for."""


class UnknownFormatError(Error):
    """The file is none of the containers capsift reads."""


class EncodingError(Error):
    """Display sets could not be written."""


class OcrError(Error):
    """Text recognition could not run: a language model missing, an engine that
    would not load, or Tesseract not built in."""


# In the order of the library's error kinds (capsift::PgsError::Kind).
_KINDS = (
    IoError,
    InvalidEbmlError,
    InvalidVintError,
    InvalidMkvError,
    InvalidTsError,
    InvalidPgsError,
    NoPgsTracksError,
    TrackNotFoundError,
    UnknownFormatError,
    EncodingError,
)

_io_classes: dict[type, type] = {}


def _io_class(code: int) -> type:
    """IoError combined with the OSError subclass that Python gives ``code``."""
    base = type(OSError(code, ""))
    if base is OSError:
        return IoError
    if base not in _io_classes:
        _io_classes[base] = type(
            base.__name__, (IoError, base), {"__module__": "capsift", "__doc__": IoError.__doc__}
        )
    return _io_classes[base]


def from_library(kind: int, message: str, code: Optional[int]) -> Error:
    """The exception for an error of the library's kind ``kind``."""
    cls = _KINDS[kind]
    if cls is IoError:
        if code is not None:
            return _io_class(code)(code, message)
        return IoError(None, message)
    return cls(message)
