#!/usr/bin/env bash
# OCR benchmark: `capsift ocr` against the do-it-yourself pipeline, on
# streams whose text and times are known (bench/make_ocr_streams), for
# accuracy and speed.
#
# 1. Writes the streams: <lang>-<kind>-<scheme>.sup and the known .srt for
#    English, German, French and Portuguese, every kind of event (single,
#    two, fade, crop, acquisition, italic, top, beside) and colour scheme
#    (white, yellow, light, dark, coloured, box), and eng-single-white-576p.
#    The <lang>-single-white streams have CUES cues (150), the others
#    CUES_OTHER (20). Their known text carries capsift's markup ({\an8},
#    <i>), which ocr_score leaves out of the comparison. Where
#    /usr/bin/python3 has Pillow, bench/make_pillow_streams.py adds
#    <lang>-pillow-<font> (CUES_OTHER cues each): the same languages drawn
#    by another rasteriser, outlined bold type of 36 to 56 pixels at 1080p.
# 2. For each stream whose name matches the extended regex ONLY (all by
#    default):
#    diy      FFmpeg renders the stream over black with -copyts in one run,
#             one frame per cue at the cue's midpoint (a 4 Hz black video,
#             each frame kept when a midpoint falls in its quarter second),
#             grey and inverted; then, per picture, netpbm trims it
#             (pnmcrop, pnmmargin) and a new tesseract process reads it
#             (--psm 6 -l LANG). The cue times are those of the packets (the
#             known .srt), so only its text is measured.
#    capsift  capsift ocr STREAM -o OUT.srt --lang LANG (skipped, saying so,
#             when the executable has no ocr command).
#    Each is timed (wall and CPU time, user + system of all its processes)
#    and scored by bench/ocr_score: character error rate, exact and
#    case/punctuation-insensitive, cue counts and the largest start and end
#    differences.
# 3. Prints the tables per language (all streams, the kit's, Pillow's), kind
#    of event and colour scheme (a Pillow stream's scheme is its font), with
#    the ratios capsift / diy from the same run (bench/ocr_score --report).
#
# Skips, saying why, where ffmpeg, tesseract (with the language models) or
# netpbm is missing. Nothing here is part of the test suite.
#
# Usage: bench/run_ocr.sh [build-dir=build/bench]
#   CUES=150 CUES_OTHER=20 ONLY='^eng-' KEEP=1 (keep the work folder) JOBS=
#   (capsift ocr -j, its default when empty)
#
# FILM=N measures capsift ocr alone at film size instead, needing only
# Tesseract's English model (no ffmpeg, tesseract program or netpbm):
#   - an English stream of N cues (single, white; a film has 1,000 to
#     3,000): subtitles per second (wall), peak resident memory and
#     ocr_score's line;
#   - for each count in TRACKS (default "1 10 40"), a Matroska file of that
#     many tracks, each the stream's first CUES_OTHER cues
#     (make_ocr_streams --tracks): wall time and peak resident memory, which
#     the one pool of engines keeps from growing with the tracks;
#   - 30 distinct pictures of 4096x4096 (make_ocr_streams --big): peak
#     resident memory, which the bound on pictures in flight keeps low.
# Peak memory is /usr/bin/time's maximum resident set size of capsift and
# the capsift-ocr it runs.
set -euo pipefail

if [[ ${1:-} == --diy ]]; then
  # One stream through the do-it-yourself pipeline: --diy SUP KNOWN.srt LANG OUT.srt DIR
  sup=$2 known=$3 lang=$4 out=$5 dir=$6
  read -r width height < <(ffprobe -v error -select_streams s:0 -show_entries stream=width,height \
    -of csv=p=0 "$sup" | tr , ' ')
  # Start and end (seconds) of each cue, from its time line.
  mapfile -t cues < <(awk -F' --> ' '/-->/ {
      split($1, a, /[:,]/); split($2, b, /[:,]/)
      printf "%.3f %.3f %s %s\n", (a[1]*3600+a[2]*60+a[3])+a[4]/1000, (b[1]*3600+b[2]*60+b[3])+b[4]/1000, $1, $2
    }' "$known")
  # One term per cue, summed as a balanced tree: FFmpeg's expression parser
  # refuses deep nesting, which a flat sum of a hundred terms is.
  terms=() last=0
  for cue in "${cues[@]}"; do
    read -r s e _ <<< "$cue"
    mid=$(printf '%.4f' "$(echo "($s + $e) / 2" | bc -l)")
    terms+=("gte(t\\,$mid)*lt(t\\,$mid+0.25)")
    last=$e
  done
  while ((${#terms[@]} > 1)); do
    pairs=()
    for ((i = 0; i < ${#terms[@]}; i += 2)); do
      if ((i + 1 < ${#terms[@]})); then pairs+=("(${terms[i]}+${terms[i + 1]})"); else pairs+=("${terms[i]}"); fi
    done
    terms=("${pairs[@]}")
  done
  select=${terms[0]:-0}
  ffmpeg -v error -nostdin -copyts -i "$sup" \
    -f lavfi -i "color=c=black:s=${width}x${height}:r=4:d=$(echo "$last + 1" | bc -l)" \
    -filter_complex "[1:v][0:s]overlay=eof_action=pass,select='$select',format=gray,negate" \
    -fps_mode passthrough -frames:v "${#cues[@]}" "$dir/cue_%05d.pgm"
  : > "$out.partial"
  n=0
  for cue in "${cues[@]}"; do
    n=$((n + 1))
    read -r _ _ start end <<< "$cue"
    picture=$(printf '%s/cue_%05d.pgm' "$dir" "$n")
    text=""
    if [[ -f $picture ]]; then
      pnmcrop -white "$picture" 2>/dev/null | pnmmargin -white 10 > "$dir/trimmed.pgm" || cp "$picture" "$dir/trimmed.pgm"
      text=$(tesseract "$dir/trimmed.pgm" - --psm 6 -l "$lang" -c page_separator= 2>/dev/null | sed '/^[[:space:]]*$/d')
    fi
    printf '%d\n%s --> %s\n%s\n\n' "$n" "$start" "$end" "$text" >> "$out.partial"
  done
  mv "$out.partial" "$out"
  exit 0
fi

cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
CUES=${CUES:-150}
CUES_OTHER=${CUES_OTHER:-20}
ONLY=${ONLY:-.}
CAPSIFT="$BUILD/capsift"
MAKE="$BUILD/bench/make_ocr_streams"
SCORE="$BUILD/bench/ocr_score"

if [[ -n ${FILM:-} ]]; then
  if [[ ! -x $MAKE ]]; then
    echo "run_ocr.sh: skipped: $MAKE is not built (it needs FreeType: Debian libfreetype-dev)"
    exit 0
  fi
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/capsift-ocr-film.XXXXXX")
  if [[ -z ${KEEP:-} ]]; then trap 'rm -rf "$WORK"' EXIT; else echo "work folder: $WORK"; fi
  # Runs capsift; sets wall (seconds) and rss (MiB), or fails saying why.
  measure() {
    if ! /usr/bin/time -v "$CAPSIFT" "$@" > /dev/null 2> "$WORK/time.txt"; then
      echo "run_ocr.sh: capsift $* failed:" >&2
      grep -v '^\s' "$WORK/time.txt" >&2 || true
      exit 1
    fi
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$WORK/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$WORK/time.txt")
  }
  "$MAKE" "$WORK/film" --cues "$FILM" --lang eng --kind single --scheme white > /dev/null
  measure ocr "$WORK/film/eng-single-white.sup" -o "$WORK/film.srt" ${JOBS:+-j $JOBS}
  cues=$(grep -c -- '-->' "$WORK/film.srt" || true)
  echo "film: $FILM known cues, $cues read in ${wall}s: $(echo "scale=1; $cues / $wall" | bc -l) subtitles/s, peak RSS ${rss} MiB"
  if [[ -x $SCORE ]]; then
    echo "  ocr_score (known, read, chars, edits, loose chars, loose edits, overlapping, max |start|, max |end|):"
    echo "  $("$SCORE" "$WORK/film/eng-single-white.srt" "$WORK/film.srt")"
  else
    echo "  (no score: $SCORE is not built)"
  fi
  "$MAKE" "$WORK/short" --cues "$CUES_OTHER" --lang eng --kind single --scheme white > /dev/null
  for tracks in ${TRACKS:-1 10 40}; do
    "$MAKE" --tracks "$tracks" "$WORK/short/eng-single-white.sup" "$WORK/tracks.mks"
    rm -rf "$WORK/out"
    measure ocr "$WORK/tracks.mks" -o "$WORK/out/{id}.srt" ${JOBS:+-j $JOBS}
    echo "tracks: $tracks x $CUES_OTHER cues in ${wall}s, peak RSS ${rss} MiB"
  done
  "$MAKE" --big 30 "$WORK/big.sup"
  measure ocr "$WORK/big.sup" -o "$WORK/big.srt" ${JOBS:+-j $JOBS}
  echo "big: 30 distinct 4096x4096 pictures in ${wall}s, $(grep -c -- '-->' "$WORK/big.srt" || true) cues, peak RSS ${rss} MiB"
  exit 0
fi

for tool in ffmpeg ffprobe tesseract pnmcrop pnmmargin bc; do
  if ! command -v "$tool" > /dev/null; then
    echo "run_ocr.sh: skipped: $tool is not installed (Debian: ffmpeg, tesseract-ocr, netpbm, bc)"
    exit 0
  fi
done
for lang in eng deu fra por; do
  if ! tesseract --list-langs 2>/dev/null | grep -qx "$lang"; then
    echo "run_ocr.sh: skipped: the Tesseract model $lang is missing (Debian: tesseract-ocr-$lang)"
    exit 0
  fi
done
if [[ ! -x $MAKE ]]; then
  echo "run_ocr.sh: skipped: $MAKE is not built (it needs FreeType: Debian libfreetype-dev)"
  exit 0
fi
with_capsift=1
if [[ $("$CAPSIFT" ocr 2>&1 || true) == "Unknown command: ocr"* ]]; then
  echo "run_ocr.sh: $CAPSIFT has no ocr command: measuring the do-it-yourself pipeline alone"
  with_capsift=0
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/capsift-ocr-bench.XXXXXX")
if [[ -z ${KEEP:-} ]]; then trap 'rm -rf "$WORK"' EXIT; else echo "work folder: $WORK"; fi
"$MAKE" "$WORK/streams" --cues "$CUES" --cues-other "$CUES_OTHER" > /dev/null
# The same languages drawn by another rasteriser (Pillow), CUES_OTHER cues
# each: <lang>-pillow-<font>.
if /usr/bin/python3 -c 'import PIL' 2> /dev/null; then
  /usr/bin/python3 bench/make_pillow_streams.py "$WORK/streams" --cues "$CUES_OTHER"
else
  echo "run_ocr.sh: the streams drawn by Pillow are left out: /usr/bin/python3 has no PIL (Debian: python3-pil)"
fi
RESULTS="$WORK/results.tsv"
: > "$RESULTS"

# Runs a command line; prints its wall time and CPU time (user + system of
# it and every process it waited for).
timed() {
  local wall user sys
  read -r wall user sys < <(/usr/bin/time -f '%e %U %S' bash -c "$1" 2>&1 >/dev/null | tail -1)
  echo "$wall $(echo "$user + $sys" | bc -l)"
}

# Appends one result line: stream, language, kind, scheme, pipeline, wall
# and CPU seconds, then ocr_score's fields; a run that wrote nothing is
# reported and left out.
record() {
  local fields
  if ! fields=$("$SCORE" "$8" "$9"); then
    echo "run_ocr.sh: $1: the $5 run wrote no readable $9: left out" >&2
    return 0
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$fields" >> "$RESULTS"
}

for sup in "$WORK"/streams/*.sup; do
  stream=$(basename "$sup" .sup)
  [[ $stream =~ $ONLY ]] || continue
  IFS=- read -r lang kind scheme _ <<< "$stream"
  known="$WORK/streams/$stream.srt"
  pictures="$WORK/pictures/$stream"
  mkdir -p "$pictures"
  read -r wall cpu < <(timed "'$0' --diy '$sup' '$known' $lang '$WORK/$stream.diy.srt' '$pictures'")
  record "$stream" "$lang" "$kind" "$scheme" diy "$wall" "$cpu" "$known" "$WORK/$stream.diy.srt"
  rm -rf "$pictures"
  if ((with_capsift)); then
    read -r wall cpu < <(timed "'$CAPSIFT' ocr '$sup' -o '$WORK/$stream.capsift.srt' --lang $lang ${JOBS:+-j $JOBS}")
    record "$stream" "$lang" "$kind" "$scheme" capsift "$wall" "$cpu" "$known" "$WORK/$stream.capsift.srt"
  fi
  echo "$stream done" >&2
done
"$SCORE" --report "$RESULTS"
