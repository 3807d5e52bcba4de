"""The package reads what the command line reads: tracks, display sets,
their bytes and images, from every container sample and from memory."""

import datetime
import gc
import threading

import numpy as np
import pytest

import capsift
from conftest import SAMPLES, TESTDATA, read_png


def test_version_is_the_librarys(cli):
    assert cli.run("--version").stdout.split()[-1] == capsift.__version__


def _playlist_args(playlist):
    return [] if playlist is None else ["--playlist", playlist]


def _assert_tracks_as_the_cli_lists_them(cli, path, playlist=None):
    for count in (False, True):
        args = ["tracks", "--json", path, *_playlist_args(playlist)] + (["--count"] if count else [])
        (file,) = cli.json(*args)["files"]
        got = capsift.tracks(path, count=count, playlist=playlist)
        assert [t.id for t in got] == [t["id"] for t in file["tracks"]]
        for t, want in zip(got, file["tracks"]):
            assert t.container == file["container"]
            assert (t.language, t.name, t.default, t.forced, t.display_sets, t.indexed) == (
                want["language"], want["name"], want["default"], want["forced"],
                want["display_sets"], want["indexed"],
            )
            if count:
                assert t.forced_display_sets == want["forced_display_sets"]
                for mine, ms in ((t.first, want["first_ms"]), (t.last, want["last_ms"])):
                    assert mine == (None if ms is None else pytest.approx(ms / 1000, abs=1e-7))


def _assert_display_sets_as_the_cli_streams_them(cli, path, playlist=None):
    records = cli.stream(path, *_playlist_args(playlist))
    with capsift.open(path, playlist=playlist) as reader:
        sets = list(reader)
    assert [(d.track, d.pts_ticks) for d in sets] == [(r["track_id"], r["pts"]) for r in records]
    for d, r in zip(sets, records):
        assert d.pts == pytest.approx(r["pts_ms"] / 1000, abs=1e-7)
        assert d.state.name.lower() == r["composition"]["state"]
        c = d.composition
        assert (c.video_width, c.video_height, c.frame_rate, c.number, c.palette_id) == (
            r["composition"]["video_width"], r["composition"]["video_height"],
            r["composition"]["frame_rate"], r["composition"]["number"],
            r["composition"]["palette_id"],
        )
        assert [(o.object_id, o.x, o.y, o.forced) for o in c.objects] == [
            (o["object_id"], o["x"], o["y"], o["forced"]) for o in r["composition"]["objects"]
        ]
        assert [(w.id, w.x, w.y, w.width, w.height) for w in d.windows] == [
            (w["id"], w["x"], w["y"], w["width"], w["height"]) for w in r["windows"]
        ]
        assert [p.entries.tolist() for p in d.palettes] == [
            [[e["id"], e["luminance"], e["cr"], e["cb"], e["alpha"]] for e in p["entries"]]
            for p in r["palettes"]
        ]
        assert [(o.id, o.width, o.height) for o in d.objects] == [
            (o["id"], o["width"], o["height"]) for o in r["objects"]
        ]


@pytest.mark.parametrize("sample", SAMPLES)
def test_tracks_and_display_sets_as_the_cli_reads_them(cli, sample):
    _assert_tracks_as_the_cli_lists_them(cli, TESTDATA / sample)
    _assert_display_sets_as_the_cli_streams_them(cli, TESTDATA / sample)


@pytest.mark.parametrize("playlist", [None, 0, 1, 4, 5])
def test_a_disc_folder_as_the_cli_reads_it(cli, disc, playlist):
    _assert_tracks_as_the_cli_lists_them(cli, disc, playlist)
    _assert_display_sets_as_the_cli_streams_them(cli, disc, playlist)
    assert capsift.open(disc / "BDMV/PLAYLIST/00001.mpls").container == "Playlist"


@pytest.mark.parametrize("sample", SAMPLES)
def test_to_bytes_is_what_extract_writes(cli, sample, tmp_path):
    path = TESTDATA / sample
    written = capsift.extract(path, tmp_path / "lib" / "{id}.sup")
    cli.run("extract", path, "-o", tmp_path / "cli" / "{id}.sup")
    by_track: dict = {}
    for d in capsift.open(path):
        by_track.setdefault(d.track, b"")
        by_track[d.track] += d.to_bytes()
    assert sorted(w.track for w in written) == sorted(by_track)
    for w in written:
        data = (tmp_path / "cli" / f"{w.track}.sup").read_bytes()
        assert by_track[w.track] == data
        assert open(w.path, "rb").read() == data and w.bytes == len(data)


@pytest.mark.parametrize("sample", ["eng_1080p.sup", "ger_720p.sup", "fre_576p.sup"])
def test_images_are_what_export_draws(cli, sample, tmp_path):
    path = TESTDATA / sample
    cli.run("export", path, "-o", tmp_path)
    pngs = sorted(tmp_path.glob("*.png"))
    shown = []
    for d in capsift.open(path):
        image = d.image()
        assert image.dtype == np.uint8 and image.ndim == 3 and image.shape[2] == 4
        if image.size and (not shown or not np.array_equal(shown[-1][0], image)
                           or shown[-1][1] != d.image_position):
            shown.append((image, d.image_position))
    assert len(shown) == len(pngs)
    for (image, _), png in zip(shown, pngs):
        width, height, rgba = read_png(png)
        assert image.shape == (height, width, 4)
        assert image.tobytes() == rgba


def test_object_bitmaps_and_palettes_colour_the_image():
    for d in capsift.open(TESTDATA / "eng_1080p.sup"):
        (obj,) = d.objects or [None]
        if obj is None or len(d.composition.objects) != 1 or d.composition.objects[0].crop:
            continue
        (palette,) = d.palettes
        assert obj.pixels.shape == (obj.height, obj.width)
        assert palette.rgba.shape == (256, 4)
        coloured = palette.rgba[obj.pixels]
        assert np.array_equal(coloured, d.image())
        placed = d.composition.objects[0]
        assert d.image_position == (placed.x, placed.y)
        return
    pytest.fail("no display set with a single uncropped object")


def _keys(sets):
    return [(d.track, d.pts_ticks, d.to_bytes()) for d in sets]


@pytest.mark.parametrize("sample", ["eng_1080p.sup", "mkv/i_subtitles_only.mks", "ts/eng_ger.m2ts"])
@pytest.mark.parametrize("wrap", [bytearray, memoryview, lambda b: np.frombuffer(b, np.uint8)])
def test_bytes_like_sources_read_as_the_file(sample, wrap):
    path = TESTDATA / sample
    data = path.read_bytes()
    assert _keys(capsift.open(wrap(data))) == _keys(capsift.open(path))
    counted = [(t.id, t.display_sets, t.first, t.last) for t in capsift.tracks(path, count=True)]
    assert [(t.id, t.display_sets, t.first, t.last)
            for t in capsift.tracks(wrap(data), count=True)] == counted
    assert [(f.track, f.kind, f.index) for f in capsift.check(wrap(data))] == [
        (f.track, f.kind, f.index) for f in capsift.check(path)]


def test_bytes_are_read_in_place_while_a_reader_holds_them(tmp_path):
    data = bytearray((TESTDATA / "eng_1080p.sup").read_bytes())
    reader = capsift.open(data)
    with pytest.raises(BufferError):  # exported to the reader: not resized under it
        data.extend(b"x")
    first = next(reader)
    reader.close()
    del reader
    data.extend(b"x")  # released with the reader
    assert first.to_bytes()[:2] == b"PG"


def test_extract_from_bytes_writes_the_files_a_path_gives(tmp_path):
    path = TESTDATA / "ts/eng_ger.m2ts"
    by_path = capsift.extract(path, tmp_path / "p.sup")
    by_bytes = capsift.extract(bytearray(path.read_bytes()), tmp_path / "b.sup")
    assert [(w.track, w.bytes) for w in by_bytes] == [(w.track, w.bytes) for w in by_path]
    for b, p in zip(by_bytes, by_path):
        assert open(b.path, "rb").read() == open(p.path, "rb").read()


@pytest.mark.parametrize("call", [
    lambda data, out: capsift.extract(data, out / "{stem}_{id}.sup"),
    lambda data, out: capsift.extract(data, f"{out}/"),
    lambda data, out: capsift.extract(data, out, media_server_names=True),
    lambda data, out: capsift.open(data, playlist=800),
    lambda data, out: capsift.tracks(data, playlist=800),
])
def test_what_needs_a_path_refuses_bytes(call, tmp_path):
    with pytest.raises(ValueError, match="not bytes|not from bytes"):
        call(bytearray((TESTDATA / "eng_1080p.sup").read_bytes()), tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_paths_as_str_bytes_and_pathlike():
    path = TESTDATA / "ger_720p.sup"
    want = _keys(capsift.open(path))
    assert _keys(capsift.open(str(path))) == want
    assert _keys(capsift.open(bytes(path))) == want


TIMES = [
    (1.5, 1500.0),
    (2, 2000.0),
    (datetime.timedelta(minutes=1, seconds=2.5), 62500.0),
    ("1:02:03.5", 3723500.0),
    ("1:15", 75000.0),
    ("75", 75000.0),
]


@pytest.mark.parametrize("value,ms", TIMES)
def test_times_in_every_form(value, ms):
    assert capsift._ms(value, "start") == pytest.approx(ms)


@pytest.mark.parametrize("value,error", [("1:2:3:4", ValueError), ("soon", ValueError),
                                         (True, TypeError), ([1], TypeError)])
def test_bad_times(value, error):
    with pytest.raises(error):
        capsift.open(TESTDATA / "eng_1080p.sup", start=value)


@pytest.mark.parametrize("value", [-2, -0.5, "-0:00:02", "-1:30", "-5",
                                   datetime.timedelta(seconds=-2)])
@pytest.mark.parametrize("name", ["start", "end"])
def test_negative_times_are_refused_as_the_cli_refuses_them(cli, value, name):
    with pytest.raises(ValueError) as raised:
        capsift.open(TESTDATA / "eng_1080p.sup", **{name: value})
    assert str(raised.value) == (
        f"Invalid timestamp for {name}: {value} (a time on the stream cannot be negative)"
    )
    if isinstance(value, str):
        result = cli.run("stream", TESTDATA / "eng_1080p.sup", f"--{name}", value, check=False)
        assert (result.returncode, result.stdout, result.stderr) == (
            1, "",
            f"Invalid timestamp for --{name}: {value} (a time on the stream cannot be negative)\n",
        )


def test_time_range_and_tracks_select_as_the_cli(cli):
    path = TESTDATA / "mkv/i_subtitles_only.mks"
    lines = cli.run("stream", path, "-t", "2", "--start", "5", "--end", "0:15").stdout
    import json
    want = [r["pts"] for r in map(json.loads, lines.splitlines()) if r["type"] == "display_set"]
    got = [d.pts_ticks for d in capsift.open(path, tracks=2, start=5, end="0:15")]
    assert got == want and got


def test_forced_only_keeps_forced_display_sets():
    path = TESTDATA / "mkv/i_subtitles_only.mks"
    sets = list(capsift.open(path, forced_only=True))
    assert sets and all(d.state == capsift.State.EPOCH_START or not d.objects for d in sets)


def test_a_display_set_outlives_its_reader():
    reader = capsift.open(TESTDATA / "eng_1080p.sup")
    first = next(iter(reader))
    with reader:
        rest = list(reader)
    del reader
    gc.collect()
    assert first.image().size and first.to_bytes()[:2] == b"PG" and len(rest) == 33
    with pytest.raises(StopIteration):
        r = capsift.open(TESTDATA / "eng_1080p.sup")
        r.close()
        next(r)


def test_encode_round_trip_is_byte_identical(tmp_path):
    for sample in ["eng_1080p.sup", "mkv/i_subtitles_only.mks"]:
        sets = list(capsift.open(TESTDATA / sample, tracks=[0, 1]))
        out = tmp_path / "out.sup"
        size = capsift.encode(sets, out)
        assert out.read_bytes() == b"".join(d.to_bytes() for d in sets)
        assert size == out.stat().st_size
    original = (TESTDATA / "eng_1080p.sup").read_bytes()
    capsift.encode(capsift.open(TESTDATA / "eng_1080p.sup"), out)
    assert out.read_bytes() == original


def test_two_threads_give_what_one_gives():
    paths = [TESTDATA / "mkv/i_subtitles_only.mks", TESTDATA / "ts/eng_ger.m2ts"] * 2
    alone = [_keys(capsift.open(p)) for p in paths]
    together = [None] * len(paths)

    def read(i):
        together[i] = _keys(capsift.open(paths[i], threads=1))

    threads = [threading.Thread(target=read, args=(i,)) for i in range(len(paths))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_one_reader_shared_by_two_threads_hands_each_display_set_once():
    path = TESTDATA / "mkv/i_subtitles_only.mks"
    reader = capsift.open(path)
    seen = [[], []]

    def drain(i):
        for d in reader:
            seen[i].append(d.pts_ticks)

    threads = [threading.Thread(target=drain, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(seen[0] + seen[1]) == sorted(d.pts_ticks for d in capsift.open(path))
