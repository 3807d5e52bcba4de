#!/usr/bin/env bash
# Whole-process benchmark of `capsift stream` and `capsift encode` on a large
# .sup file, against coreutils base64 over input of the same size.
#
# 1. Generates a .sup file of at least 100 MB whose objects are real
#    run-length coded bitmaps (bench/make_stream_sup), streams it once to an
#    NDJSON file, and makes a base64 text of the NDJSON file's size.
# 2. Times, RUNS times each with a warm page cache, and prints the medians
#    as MB (2^20 bytes) of NDJSON per second:
#      stream            capsift stream big.sup > /dev/null
#      encode            capsift encode -o out.sup < big.ndjson
#      stream | encode   capsift stream big.sup | capsift encode -o out.sup
#      base64            base64 big.ndjson > /dev/null        (MB read per s)
#      base64 -d         base64 -d same-size.b64 > /dev/null  (MB read per s)
# 3. Checks that the piped run rebuilt a file that streams back to the same
#    NDJSON, then deletes every file it made.
#
# Usage: bench/run_stream.sh [build-dir=build/bench] [megabytes=120]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
MB=${2:-120}
RUNS=${RUNS:-3}
WORK="$BUILD/bench-stream"
mkdir -p "$WORK"
trap 'rm -rf "$WORK"' EXIT
BIG="$WORK/big.sup"
NDJSON="$WORK/big.ndjson"
B64="$WORK/same_size.b64"
CAPSIFT="$BUILD/capsift"

"$BUILD/bench/make_stream_sup" "$BIG" "$MB"
"$CAPSIFT" stream "$BIG" > "$NDJSON"
size=$(stat -c %s "$NDJSON")
# Base64 of three quarters of the NDJSON is as long as the NDJSON itself.
head -c $((size / 4 * 3)) "$NDJSON" | base64 -w 0 > "$B64"
b64_size=$(stat -c %s "$B64")
cat "$BIG" "$NDJSON" "$B64" > /dev/null  # warm the page cache

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Runs the command line RUNS times and prints the median wall time.
time_median() {
  local times=()
  for _ in $(seq "$RUNS"); do
    local t0 t1
    t0=$(now)
    bash -c "$1"
    t1=$(now)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | median
}
rate() { echo "$1 / 1048576 / $2" | bc -l; }

t_stream=$(time_median "'$CAPSIFT' stream '$BIG' > /dev/null")
t_encode=$(time_median "'$CAPSIFT' encode -o '$WORK/encoded.sup' < '$NDJSON' 2> /dev/null")
t_pipe=$(time_median "'$CAPSIFT' stream '$BIG' | '$CAPSIFT' encode -o '$WORK/piped.sup' 2> /dev/null")
t_b64=$(time_median "base64 '$NDJSON' > /dev/null")
t_b64d=$(time_median "base64 -d '$B64' > /dev/null")

"$CAPSIFT" stream "$WORK/piped.sup" | cmp -s - "$NDJSON" && same=yes || same=no

r_stream=$(rate "$size" "$t_stream")
r_encode=$(rate "$size" "$t_encode")
r_pipe=$(rate "$size" "$t_pipe")
r_b64=$(rate "$size" "$t_b64")
r_b64d=$(rate "$b64_size" "$t_b64d")
echo ".sup file:          $(stat -c %s "$BIG") bytes"
echo "NDJSON:             $size bytes (base64 text for -d: $b64_size bytes)"
echo "runs per command:   $RUNS (medians)"
printf 'stream:             %8.1f MB/s  (%.3f s)\n' "$r_stream" "$t_stream"
printf 'encode:             %8.1f MB/s  (%.3f s)\n' "$r_encode" "$t_encode"
printf 'stream | encode:    %8.1f MB/s  (%.3f s)\n' "$r_pipe" "$t_pipe"
printf 'base64:             %8.1f MB/s  (%.3f s)\n' "$r_b64" "$t_b64"
printf 'base64 -d:          %8.1f MB/s  (%.3f s)\n' "$r_b64d" "$t_b64d"
printf 'stream / base64:    %8.2f  (goal >= 0.5)\n' "$(echo "$r_stream / $r_b64" | bc -l)"
printf 'encode / base64 -d: %8.2f  (goal >= 0.5)\n' "$(echo "$r_encode / $r_b64d" | bc -l)"
printf 'pipe / base64 -d:   %8.2f\n' "$(echo "$r_pipe / $r_b64d" | bc -l)"
echo "rebuilt file streams back identically: $same"
