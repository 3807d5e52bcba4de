#!/usr/bin/env bash
# Whole-process benchmark of `capsift stream` and `capsift encode` on a large
# .sup file, against coreutils base64 over input of the same size.
#
# 1. Generates a .sup file of at least 100 MB whose objects are real
#    run-length coded bitmaps (bench/make_stream_sup), streams it once to an
#    NDJSON file, and makes a base64 text of the NDJSON file's size.
# 2. Times, RUNS times each with a warm page cache, and prints the medians
#    as MB (2^20 bytes) of NDJSON per second, by wall time and by CPU time
#    (user + system of every process of the command):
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

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Runs the command line RUNS times; prints the median wall time and the
# median CPU time (user + system, the pipeline's processes together). On a
# busy machine the CPU time is the steadier figure.
time_median() {
  local walls=() cpus=()
  for _ in $(seq "$RUNS"); do
    local wall user sys
    read -r wall user sys < <(/usr/bin/time -f '%e %U %S' bash -c "$1" 2>&1 >/dev/null | tail -1)
    walls+=("$wall")
    cpus+=("$(echo "$user + $sys" | bc -l)")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)"
}
rate() { echo "$1 / 1048576 / $2" | bc -l; }

read -r t_stream c_stream < <(time_median "'$CAPSIFT' stream '$BIG' > /dev/null")
read -r t_encode c_encode < <(time_median "'$CAPSIFT' encode -o '$WORK/encoded.sup' < '$NDJSON' 2> /dev/null")
read -r t_pipe c_pipe < <(time_median "'$CAPSIFT' stream '$BIG' | '$CAPSIFT' encode -o '$WORK/piped.sup' 2> /dev/null")
read -r t_b64 c_b64 < <(time_median "base64 '$NDJSON' > /dev/null")
read -r t_b64d c_b64d < <(time_median "base64 -d '$B64' > /dev/null")

"$CAPSIFT" stream "$WORK/piped.sup" | cmp -s - "$NDJSON" && same=yes || same=no

echo ".sup file:          $(stat -c %s "$BIG") bytes"
echo "NDJSON:             $size bytes (base64 text for -d: $b64_size bytes)"
echo "runs per command:   $RUNS (medians); MB/s of NDJSON by wall time, then by CPU time"
line() {  # label bytes wall cpu
  printf '%-19s %8.1f MB/s  %8.1f MB/s CPU  (%.2f s, %.2f s CPU)\n' "$1" "$(rate "$2" "$3")" \
    "$(rate "$2" "$4")" "$3" "$4"
}
line "stream:" "$size" "$t_stream" "$c_stream"
line "encode:" "$size" "$t_encode" "$c_encode"
line "stream | encode:" "$size" "$t_pipe" "$c_pipe"
line "base64:" "$size" "$t_b64" "$c_b64"
line "base64 -d:" "$b64_size" "$t_b64d" "$c_b64d"
ratio() { echo "($1 / $2) / ($3 / $4)" | bc -l; }
printf 'stream / base64:    %5.2f wall  %5.2f CPU  (goal >= 0.5)\n' \
  "$(ratio "$size" "$t_stream" "$size" "$t_b64")" "$(ratio "$size" "$c_stream" "$size" "$c_b64")"
printf 'encode / base64 -d: %5.2f wall  %5.2f CPU  (goal >= 0.5)\n' \
  "$(ratio "$size" "$t_encode" "$b64_size" "$t_b64d")" \
  "$(ratio "$size" "$c_encode" "$b64_size" "$c_b64d")"
printf 'pipe / base64 -d:   %5.2f wall  %5.2f CPU\n' \
  "$(ratio "$size" "$t_pipe" "$b64_size" "$t_b64d")" "$(ratio "$size" "$c_pipe" "$b64_size" "$c_b64d")"
echo "rebuilt file streams back identically: $same"
