"""Every error of the library is a capsift.Error of its kind, with the
library's message word for word; I/O errors are OSErrors too."""

import errno

import pytest

import capsift
from capsift import _errors
from conftest import TESTDATA

# Every kind of the library, in its order, with the class it raises.
KINDS = [
    (0, capsift.IoError, "I/O error: unexpected end of file"),
    (1, capsift.InvalidEbmlError, "invalid EBML: bad header"),
    (2, capsift.InvalidVintError, "malformed EBML VINT"),
    (3, capsift.InvalidMkvError, "invalid MKV: no segment"),
    (4, capsift.InvalidTsError, "invalid TS: no sync byte"),
    (5, capsift.InvalidPgsError, "invalid PGS: unknown PGS segment type"),
    (6, capsift.NoPgsTracksError, "no PGS tracks found"),
    (7, capsift.TrackNotFoundError, "track 9 not found"),
    (8, capsift.UnknownFormatError, "unknown container format"),
    (9, capsift.EncodingError, "encoding error: too large"),
]


@pytest.mark.parametrize("kind,cls,message", KINDS)
def test_each_kind_has_its_class(kind, cls, message):
    error = _errors.from_library(kind, message, None)
    assert type(error) is cls and isinstance(error, capsift.Error)
    assert str(error) == message


OS_ERRORS = [
    (errno.ENOENT, FileNotFoundError),
    (errno.EACCES, PermissionError),
    (errno.EISDIR, IsADirectoryError),
    (errno.EIO, OSError),
]


@pytest.mark.parametrize("code,base", OS_ERRORS)
def test_os_errors_are_oserrors_with_their_errno(code, base):
    message = f"I/O error: text (os error {code})"
    error = _errors.from_library(0, message, code)
    assert isinstance(error, base) and isinstance(error, capsift.IoError)
    assert error.errno == code and str(error) == message


def _cli_message(cli, *args):
    result = cli.run(*args, check=False)
    assert result.returncode == 1
    assert result.stderr.startswith("Error: ")
    return result.stderr[len("Error: "):].rstrip("\n")


def test_errors_raised_with_the_cli_messages(cli, tmp_path):
    missing = tmp_path / "missing.mkv"
    with pytest.raises(FileNotFoundError) as raised:
        capsift.open(missing)
    assert isinstance(raised.value, capsift.IoError) and raised.value.errno == errno.ENOENT
    assert str(raised.value) == _cli_message(cli, "tracks", missing)

    junk = tmp_path / "junk.bin"
    junk.write_bytes(b"\x01" * 4096)
    with pytest.raises(capsift.UnknownFormatError) as raised:
        capsift.tracks(junk)
    assert str(raised.value) == _cli_message(cli, "tracks", junk)
    with pytest.raises(capsift.UnknownFormatError):
        capsift.open(bytearray(junk.read_bytes()))

    sample = TESTDATA / "eng_1080p.sup"
    with pytest.raises(capsift.TrackNotFoundError) as raised:
        capsift.extract(sample, tmp_path / "x.sup", tracks=9)
    assert str(raised.value) == _cli_message(cli, "extract", sample, "-t", "9", "-o", tmp_path / "y.sup")

    truncated = tmp_path / "cut.mkv"
    truncated.write_bytes((TESTDATA / "mkv/c_no_cues.mkv").read_bytes()[:60])
    with pytest.raises(capsift.Error) as raised:
        list(capsift.open(truncated))
    assert str(raised.value) == _cli_message(cli, "extract", truncated, "-o", tmp_path / "z.sup")


def test_bad_arguments_are_python_errors(tmp_path):
    sample = TESTDATA / "eng_1080p.sup"
    for call, error in [
        (lambda: capsift.open(sample, storage="cloud"), ValueError),
        (lambda: capsift.open(sample, threads=-1), ValueError),
        (lambda: capsift.open(12), TypeError),
        (lambda: capsift.extract(sample, tmp_path / "{nope}.sup"), ValueError),
    ]:
        with pytest.raises(error):
            call()
