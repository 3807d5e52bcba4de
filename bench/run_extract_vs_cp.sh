#!/usr/bin/env bash
# Whole-process benchmark of `capsift extract` on a large .sup file.
#
# 1. Generates a .sup file of at least 100 MB (once; kept in the build tree).
# 2. Times `cp` and `capsift extract` of that file, alternately, RUNS times
#    each with a warm page cache, and prints the medians and their ratio.
# 3. Extracts with --start at 90 % and --end at 91 % of the file's time span
#    and prints how much was read: the reader's byte counter and the
#    process's rchar from /proc/self/io (through the library), then the
#    rchar of a whole `capsift extract` process for the same range.
#
# Usage: bench/run_extract_vs_cp.sh [build-dir=build/bench] [megabytes=120]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
MB=${2:-120}
RUNS=${RUNS:-7}
WORK="$BUILD/bench-data"
mkdir -p "$WORK"
BIG="$WORK/big_${MB}mb.sup"
[ -f "$BIG" ] || "$BUILD/bench/make_big_sup" "$BIG" "$MB"
cat "$BIG" > /dev/null  # warm the page cache

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Each timed command starts with no dirty pages left by the other (sync,
# untimed), and the two take turns going first.
time_cp() {
  rm -f "$WORK/cp.sup"; sync
  t0=$(now); cp "$BIG" "$WORK/cp.sup"; t1=$(now)
  cp_times+=("$(echo "$t1 - $t0" | bc -l)")
}
time_extract() {
  rm -f "$WORK/extract.sup"; sync
  t0=$(now); "$BUILD/capsift" extract "$BIG" -o "$WORK/extract.sup" > /dev/null; t1=$(now)
  capsift_times+=("$(echo "$t1 - $t0" | bc -l)")
}
cp_times=() capsift_times=()
for i in $(seq "$RUNS"); do
  if (( i % 2 )); then time_cp; time_extract; else time_extract; time_cp; fi
done
cmp "$BIG" "$WORK/extract.sup"
cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
capsift_median=$(printf '%s\n' "${capsift_times[@]}" | median)
echo "file:               $BIG ($(stat -c %s "$BIG") bytes)"
printf 'cp median:          %.3f s  (runs: %s)\n' "$cp_median" "${cp_times[*]}"
printf 'extract median:     %.3f s  (runs: %s)\n' "$capsift_median" "${capsift_times[*]}"
printf 'extract / cp:       %.2f\n' "$(echo "$capsift_median / $cp_median" | bc -l)"

echo "--- time range 90%..91% through the library (reader counter and rchar)"
"$BUILD/bench/sup_range_read" "$BIG" 90 91 | tee "$WORK/range.txt"
read -r start end < <(awk '/^start-ms/ {print $2, $4}' "$WORK/range.txt")
echo "--- the same range through the tool (rchar of the whole process)"
"$BUILD/bench/run_rchar" "$BUILD/capsift" extract "$BIG" -o "$WORK/range.sup" \
  --start "$(echo "$start / 1000" | bc -l)" --end "$(echo "$end / 1000" | bc -l)"
rm -f "$WORK/cp.sup" "$WORK/extract.sup" "$WORK/range.sup"
