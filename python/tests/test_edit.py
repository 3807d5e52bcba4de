"""retime() and edit() write what `capsift retime` and `capsift edit` write,
name their files as extract() does, and fail as the commands fail."""

import pathlib
import re

import pytest

import capsift
from conftest import TESTDATA

SUP = TESTDATA / "eng_1080p.sup"
MKS = TESTDATA / "mkv/i_subtitles_only.mks"

# The input, the function and its keywords, the command's arguments, and
# the -o value (a file, a template, a folder).
EDITS = [
    (SUP, capsift.retime, dict(shift="-0:00:05", fps=("23.976", 25)),
     ["retime", "--shift", "-0:00:05", "--fps", "23.976:25"], "out.sup"),
    (SUP, capsift.retime, dict(sync=((10, 12.5), ("1:00", 61.25))),
     ["retime", "--sync", "10=12.5,1:00=61.25"], "out.sup"),
    (MKS, capsift.edit, dict(crop=(140, 140), forced="set", forced_from=10, forced_to="0:20"),
     ["edit", "--crop", "140,140", "--forced", "set", "--from", "10", "--to", "0:20"],
     "{lang}/{stem}{forced}.sup"),
    (MKS, capsift.edit,
     dict(tracks=[2], crop_to=(1280, 536), move_y=-20, fps="25:23.976", shift=-1.5, forced="clear"),
     ["edit", "-t", "2", "--crop-to", "1280x536", "--move-y", "-20", "--fps", "25:23.976",
      "--shift", "-1.5", "--forced", "clear"],
     "out/"),
]


def _dropped(stderr: str) -> int:
    note = re.fullmatch(r"(?:Note: dropped (\d+) display sets? that would start before zero\n)?", stderr)
    assert note, stderr
    return int(note.group(1) or 0)


@pytest.mark.parametrize("source,function,keywords,args,output", EDITS)
def test_writes_the_bytes_of_the_command(cli, tmp_path, source, function, keywords, args, output):
    lib, ref = tmp_path / "lib", tmp_path / "cli"
    lib.mkdir()
    ref.mkdir()
    written = function(source, f"{lib}/{output}", **keywords)
    result = cli.run(args[0], source, "-o", f"{ref}/{output}", *args[1:])
    files = sorted(p.relative_to(ref) for p in ref.rglob("*.sup"))
    assert sorted(w.path for w in written) == [str(lib / f) for f in files]
    for w in written:
        data = pathlib.Path(w.path).read_bytes()
        assert w.bytes == len(data)
        assert data == (ref / pathlib.Path(w.path).relative_to(lib)).read_bytes()
    assert sum(w.dropped for w in written) == _dropped(result.stderr)


def test_reads_bytes_as_the_file(tmp_path):
    edits = dict(shift=2, crop=(0, 200))
    (from_path,) = capsift.edit(SUP, tmp_path / "a.sup", **edits)
    (from_bytes,) = capsift.edit(bytearray(SUP.read_bytes()), tmp_path / "b.sup", **edits)
    assert from_bytes.bytes == from_path.bytes
    assert (tmp_path / "b.sup").read_bytes() == (tmp_path / "a.sup").read_bytes()


# The keywords, the exception, and its message (the command's, without
# "Error: " and the final newline, where the library finds the fault).
FAILURES = [
    (dict(sync=((1, 2), (1, 3))), ValueError, "the sync points must be at different times"),
    (dict(crop=(1, 1), crop_to=(100, 100)), ValueError,
     "a crop by lines and a crop to a size cannot be combined"),
    (dict(), ValueError, "nothing to edit: give shift, fps, sync, crop, crop_to, move_y or forced"),
    (dict(forced_to=3), ValueError, "forced_from and forced_to need forced"),
    (dict(fps="24:30"), ValueError,
     "fps must be 'FROM:TO' or (FROM, TO) of 23.976, 24, 25, 29.97, 50, 59.94, not '24:30'"),
    (dict(shift="--1"), ValueError, "Invalid timestamp for shift: --1"),
    (dict(crop_to=(50, 50)), capsift.EncodingError, None),
]


@pytest.mark.parametrize("keywords,error,message", FAILURES)
def test_refuses_what_cannot_run_and_writes_nothing(cli, tmp_path, keywords, error, message):
    with pytest.raises(error) as raised:
        capsift.edit(SUP, tmp_path / "out.sup", **keywords)
    if message is None:
        result = cli.run("edit", SUP, "-o", tmp_path / "out.sup", "--crop-to", "50x50", check=False)
        assert result.returncode == 1
        message = result.stderr.removeprefix("Error: ").removesuffix("\n")
        assert message.startswith("encoding error: display set 0 at ")
    assert str(raised.value) == message
    assert not (tmp_path / "out.sup").exists()
