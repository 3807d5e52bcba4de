"""extract() names and writes files as `capsift extract` does; check() finds
what `capsift check` finds; ocr() reads what `capsift ocr` reads."""

import json
import os

import pytest

import capsift
from conftest import TESTDATA

MKS = TESTDATA / "mkv/i_subtitles_only.mks"

# -o value, media_server_names, the files written (relative to the folder).
NAMING = [
    ("subs.sup", False, {1: "subs_track1.sup", 2: "subs_track2.sup"}),
    ("out/", False, {1: "out/i_subtitles_only_track1.sup", 2: "out/i_subtitles_only_track2.sup"}),
    ("{lang}/{stem}{forced}.sup", False, {1: "en/i_subtitles_only.sup", 2: "de/i_subtitles_only.forced.sup"}),
    ("media/", True, {1: "media/i_subtitles_only.en.sup", 2: "media/i_subtitles_only.de.forced.sup"}),
]


@pytest.mark.parametrize("output,media,files", NAMING)
def test_extract_names_files_as_the_cli(cli, tmp_path, output, media, files):
    lib, ref = tmp_path / "lib", tmp_path / "cli"
    lib.mkdir()
    ref.mkdir()
    written = capsift.extract(MKS, f"{lib}/{output}", media_server_names=media)
    cli.run("extract", MKS, "-o", f"{ref}/{output}", *(["--media-server-names"] if media else []))
    assert {w.track: os.path.relpath(w.path, lib) for w in written} == files
    for w in written:
        assert open(w.path, "rb").read() == (ref / files[w.track]).read_bytes()


def test_extract_one_track_to_its_file_and_never_over_the_input(tmp_path):
    (w,) = capsift.extract(MKS, tmp_path / "one.sup", tracks=2, start=5)
    assert (w.track, w.path, w.bytes) == (2, str(tmp_path / "one.sup"), (tmp_path / "one.sup").stat().st_size)
    copy = tmp_path / "in.sup"
    copy.write_bytes((TESTDATA / "eng_1080p.sup").read_bytes())
    with pytest.raises(capsift.Error):
        capsift.extract(copy, copy)
    assert copy.read_bytes() == (TESTDATA / "eng_1080p.sup").read_bytes()


def _damaged_sup(tmp_path):
    sets = list(capsift.open(TESTDATA / "eng_1080p.sup"))
    path = tmp_path / "damaged.sup"
    # The second display set without its first: its objects are undefined
    # where a Normal composition shows them; trailing bytes at the end.
    path.write_bytes(b"".join(d.to_bytes() for d in sets[1:]) + b"junk!")
    return path


def test_check_finds_what_the_cli_finds(cli, tmp_path):
    for path in [TESTDATA / "eng_1080p.sup", _damaged_sup(tmp_path), MKS]:
        result = cli.run("check", path, "--json", check=False)
        report = json.loads(result.stdout)
        want = [
            (t["id"], f["kind"], f["index"], f["pts_ms"], f["message"])
            for t in report["tracks"] for f in t["findings"]
        ]
        got = [
            (f.track, f.kind, f.index, None if f.pts is None else round(f.pts * 1000, 4), f.message)
            for f in capsift.check(path)
        ]
        assert got == want
    assert any(f.kind == "trailing_bytes" for f in capsift.check(_damaged_sup(tmp_path)))


def _ocr_built():
    try:
        from capsift import _capsift_ocr  # noqa: F401
    except ImportError:
        return False
    return True


@pytest.mark.skipif(not _ocr_built(), reason="capsift is built without Tesseract")
def test_ocr_and_srt_as_the_cli(cli, tmp_path):
    sample = TESTDATA / "ocr/ocr_eng.sup"
    cues = capsift.ocr(sample, lang="eng", workers=1)
    assert cues and all(isinstance(c, capsift.Cue) and c.start < c.end for c in cues)
    capsift.write_srt(cues, tmp_path / "lib.srt")
    capsift.write_vtt(cues, tmp_path / "lib.vtt")
    for ext in ("srt", "vtt"):
        cli.run("ocr", sample, "--lang", "eng", "-o", tmp_path / f"cli.{ext}")
        assert (tmp_path / f"lib.{ext}").read_text() == (tmp_path / f"cli.{ext}").read_text()


@pytest.mark.skipif(not _ocr_built(), reason="capsift is built without Tesseract")
def test_ocr_cues_carry_their_layout(cli, tmp_path):
    sample = TESTDATA / "ocr/ocr_eng.sup"
    cues = capsift.ocr(sample, lang="eng", workers=1)
    assert [c.placement for c in cues].count("top") == 2
    top = next(c for c in cues if c.placement == "top")
    assert 0 < top.top < top.bottom < 100 / 3
    italic = [c for c in cues if any(s.italic for line in c.lines for s in line.spans)]
    assert [c.text.split()[0] for c in italic] == ["I", "JOHN:"]
    assert [(s.text, s.italic) for s in italic[1].lines[0].spans][0] == ("JOHN: ", False)
    assert all(0 <= c.confidence <= 100 and c.text == "\n".join(line.text for line in c.lines)
               for c in cues)
    yellow = [line.colour for c in cues for line in c.lines if not line.plain]
    assert yellow == ["#141414", "#ffe600"]
    for ext in ("srt", "vtt"):
        getattr(capsift, f"write_{ext}")(cues, tmp_path / f"lib.{ext}", colours=True)
        cli.run("ocr", sample, "--lang", "eng", "--colours", "-o", tmp_path / f"cli.{ext}")
        assert (tmp_path / f"lib.{ext}").read_text() == (tmp_path / f"cli.{ext}").read_text()
    capsift.write_srt(cues, tmp_path / "plain.srt", italics=False)
    assert "<i>" not in (tmp_path / "plain.srt").read_text()
    # A cue made by hand has no lines and is written as its text.
    capsift.write_srt([capsift.Cue(1.0, 2.0, "By hand")], tmp_path / "hand.srt")
    assert (tmp_path / "hand.srt").read_text() == "1\n00:00:01,000 --> 00:00:02,000\nBy hand\n\n"


def test_ocr_says_when_it_cannot_run(monkeypatch):
    monkeypatch.setattr(capsift, "_ocr_module", lambda: None)
    with pytest.raises(capsift.OcrError, match="built without Tesseract"):
        capsift.ocr(TESTDATA / "ocr/ocr_eng.sup")
