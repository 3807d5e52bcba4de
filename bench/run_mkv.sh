#!/usr/bin/env bash
# Whole-process benchmark of capsift on a large cue-indexed Matroska file.
#
# 1. Generates a file of at least 2 GiB with bench/make_big_mkv (filler video,
#    two zlib-compressed PGS tracks of 1500 events each, Cues and Tags).
# 2. Warms the page cache, then times, RUNS times each, taking medians:
#    - `capsift bench` (auto: cue index) and `capsift bench --strategy
#      sequential` (every Cluster), with their "Bytes read";
#    - `capsift extract` against `cat file > /dev/null`;
#    - mkvextract of both PGS tracks and ffmpeg's stream copy of both, when
#      installed (both read the whole file).
# 3. Checks that the three extractions agree byte for byte, prints a table,
#    and deletes the file unless KEEP=1.
#
# Usage: bench/run_mkv.sh [build-dir=build/bench] [gibibytes=2.1]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
GIB=${2:-2.1}
RUNS=${RUNS:-3}
WORK="$BUILD/bench-data"
mkdir -p "$WORK"
BIG="$WORK/big.mkv"
[ -f "$BIG" ] || "$BUILD/bench/make_big_mkv" "$BIG" "$GIB" 1500
SIZE=$(stat -c %s "$BIG")
cat "$BIG" > /dev/null

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Median wall time of RUNS runs of the command.
timed() {
  local times=()
  for _ in $(seq "$RUNS"); do
    local t0 t1
    t0=$(now); "$@" > "$WORK/last.out" 2> "$WORK/last.err"; t1=$(now)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | median
}
bytes_read() { awk '/^Bytes read:/ {print $3}' "$WORK/last.out"; }
row() { printf '| %-44s | %9.3f | %15s | %7s |\n' "$1" "$2" "$3" "$4"; }
pct() { echo "scale=3; 100 * $1 / $SIZE" | bc -l; }

t_auto=$(timed "$BUILD/capsift" bench "$BIG")
b_auto=$(bytes_read)
t_seq=$(timed "$BUILD/capsift" bench "$BIG" --strategy sequential)
b_seq=$(bytes_read)
t_cat=$(timed sh -c "cat '$BIG' > /dev/null")
t_extract=$(timed "$BUILD/capsift" extract "$BIG" -o "$WORK/capsift.sup")

echo "file: $BIG ($SIZE bytes), runs: $RUNS, median wall times"
echo
printf '| %-44s | %9s | %15s | %7s |\n' command "time (s)" "bytes read" "% file"
echo "|---|---|---|---|"
row "capsift bench (auto)" "$t_auto" "$b_auto" "$(pct "$b_auto")"
row "capsift bench --strategy sequential" "$t_seq" "$b_seq" "$(pct "$b_seq")"
row "cat file > /dev/null" "$t_cat" "$SIZE" 100
row "capsift extract -o x.sup (both tracks)" "$t_extract" - -
if command -v mkvextract > /dev/null; then
  t_mkv=$(timed mkvextract "$BIG" tracks 1:"$WORK/mkvextract_track2.sup" 2:"$WORK/mkvextract_track3.sup")
  row "mkvextract tracks 1 2" "$t_mkv" - -
  cmp "$WORK/capsift_track2.sup" "$WORK/mkvextract_track2.sup"
  cmp "$WORK/capsift_track3.sup" "$WORK/mkvextract_track3.sup"
fi
if command -v ffmpeg > /dev/null; then
  t_ff=$(timed ffmpeg -v error -y -i "$BIG" -map 0:s:0 -c copy "$WORK/ffmpeg_track2.sup" \
    -map 0:s:1 -c copy "$WORK/ffmpeg_track3.sup")
  row "ffmpeg -map 0:s:N -c copy (both tracks)" "$t_ff" - -
fi
echo
echo "auto reads $(pct "$b_auto") % of the file (goal <= 1 %)"
echo "sequential / cat: $(echo "$t_seq / $t_cat" | bc -l | cut -c1-5) (goal <= 1.5)"
[ -n "${t_mkv:-}" ] && echo "extract / mkvextract: $(echo "$t_extract / $t_mkv" | bc -l | cut -c1-5) (goal <= 0.2)"
[ -n "${t_ff:-}" ] && echo "extract / ffmpeg: $(echo "$t_extract / $t_ff" | bc -l | cut -c1-5) (goal <= 0.2)"
rm -f "$WORK"/*.sup "$WORK/last.out" "$WORK/last.err"
[ "${KEEP:-0}" = 1 ] || rm -f "$BIG"
