#!/usr/bin/env bash
# Whole-process benchmark of `capsift extract` on a large M2TS file.
#
# 1. Generates an M2TS file of at least 2 GiB (make_big_m2ts; kept between
#    runs unless KEEP=0 removes it at the end).
# 2. Times `cat file > /dev/null`, `capsift extract` and, when ffmpeg is
#    installed, `ffmpeg -map 0:s -c copy` of the same file, alternately, RUNS
#    times each on a warm page cache, and prints the medians and ratios.
# 3. Extracts with --start at 90 % and --end at 91 % of the subtitle time
#    span and prints how much of the file was read (the reader's counter and
#    the process's rchar), then times the same range through the tool.
#
# BIG=<file> uses an existing M2TS file instead (never written to); BEFORE=<capsift binary>
# times another build (main's, say) alternately with this one and prints its ratios too.
# COLD=1 drops the page cache before every timed run (needs root), for cold figures.
#
# Usage: bench/run_m2ts.sh [build-dir=build/bench] [megabytes=2100]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
MB=${2:-2100}
RUNS=${RUNS:-5}
KEEP=${KEEP:-1}
WORK="$BUILD/bench-data"
mkdir -p "$WORK"
if [ -n "${BIG:-}" ]; then
  KEEP=1
else
  BIG="$WORK/big_${MB}mb.m2ts"
  [ -f "$BIG" ] || "$BUILD/bench/make_big_m2ts" "$BIG" "$MB"
fi
BEFORE=${BEFORE:-}
COLD=${COLD:-0}
OUT="$WORK/m2ts-out"
mkdir -p "$OUT"
cat "$BIG" > /dev/null  # warm the page cache

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
drop_caches() { [ "$COLD" = 1 ] && { sync; echo 3 > /proc/sys/vm/drop_caches; } 2> /dev/null || true; }
elapsed() { local t0; drop_caches; t0=$(now); "$@" > /dev/null 2>&1; echo "$(now) - $t0" | bc -l; }

have_ffmpeg=0
command -v ffmpeg > /dev/null && have_ffmpeg=1

cat_times=() capsift_times=() ffmpeg_times=() before_times=()
for _ in $(seq "$RUNS"); do
  cat_times+=("$(elapsed sh -c "cat '$BIG' > /dev/null")")
  rm -f "$OUT"/full*.sup
  capsift_times+=("$(elapsed "$BUILD/capsift" extract "$BIG" -o "$OUT/full.sup")")
  if [ -n "$BEFORE" ]; then
    rm -f "$OUT"/before*.sup
    before_times+=("$(elapsed "$BEFORE" extract "$BIG" -o "$OUT/before.sup")")
  fi
  if [ "$have_ffmpeg" = 1 ]; then
    ffmpeg_times+=("$(elapsed ffmpeg -hide_banner -nostats -v error -y -i "$BIG" \
      -map 0:s:0 -c copy "$OUT/ff0.sup" -map 0:s:1 -c copy "$OUT/ff1.sup")")
  fi
done
cat_median=$(printf '%s\n' "${cat_times[@]}" | median)
capsift_median=$(printf '%s\n' "${capsift_times[@]}" | median)
echo "file:                $BIG ($(stat -c %s "$BIG") bytes)"
"$BUILD/capsift" extract "$BIG" -o "$OUT/full.sup" | sed 's/^/  /'
printf 'cat median:          %.3f s  (runs: %s)\n' "$cat_median" "${cat_times[*]}"
printf 'extract median:      %.3f s  (runs: %s)\n' "$capsift_median" "${capsift_times[*]}"
printf 'extract / cat:       %.2f\n' "$(echo "$capsift_median / $cat_median" | bc -l)"
if [ -n "$BEFORE" ]; then
  before_median=$(printf '%s\n' "${before_times[@]}" | median)
  printf 'before median:       %.3f s  (runs: %s)\n' "$before_median" "${before_times[*]}"
  printf 'before / cat:        %.2f\n' "$(echo "$before_median / $cat_median" | bc -l)"
  printf 'extract / before:    %.2f\n' "$(echo "$capsift_median / $before_median" | bc -l)"
  for f in "$OUT"/full*.sup; do
    cmp -s "$f" "$OUT/before${f#"$OUT"/full}" || echo "OUTPUT DIFFERS: $f"
  done
fi
if [ "$have_ffmpeg" = 1 ]; then
  ffmpeg_median=$(printf '%s\n' "${ffmpeg_times[@]}" | median)
  printf 'ffmpeg median:       %.3f s  (runs: %s)\n' "$ffmpeg_median" "${ffmpeg_times[*]}"
  printf 'ffmpeg / cat:        %.2f\n' "$(echo "$ffmpeg_median / $cat_median" | bc -l)"
fi
echo "--- full extract, bytes read (capsift bench)"
"$BUILD/capsift" bench "$BIG" | grep -E 'Bytes read|Read ratio|Time'

echo "--- time range 90%..91% through the library (reader counter and rchar)"
"$BUILD/bench/sup_range_read" "$BIG" 90 91 | tee "$WORK/m2ts-range.txt"
read -r start end < <(awk '/^start-ms/ {print $2, $4}' "$WORK/m2ts-range.txt")
echo "--- the same range through the tool"
t=$(elapsed "$BUILD/capsift" extract "$BIG" -o "$OUT/range.sup" \
  --start "$(echo "$start / 1000" | bc -l)" --end "$(echo "$end / 1000" | bc -l)")
printf 'range extract:       %.3f s (full extract %.3f s)\n' "$t" "$capsift_median"
rm -rf "$OUT"
[ "$KEEP" = 1 ] || rm -f "$BIG"
