#!/usr/bin/env bash
# Whole-process benchmark of reading over a simulated network share.
#
# 1. Builds the tool, the generators and bench/share_fs (a read-only FUSE
#    passthrough that makes each read request wait LATENCY_MS and share a
#    link of BANDWIDTH_MBS megabytes a second), configuring BUILD with the
#    `bench` preset's settings if it has no cache yet.
# 2. Generates, unless present, a cue-indexed Matroska file of at least 2 GiB
#    with two zlib PGS tracks (make_big_mkv) and a 2 GiB M2TS (make_big_m2ts)
#    in BUILD/share-data, the folder the share serves.
# 3. For every command, cold: drops the page cache (where permitted), mounts
#    the share afresh, runs the command on the mounted file, unmounts, and
#    reads the share's counts of read requests and bytes fetched:
#    `cat file > /dev/null`, mkvextract of both PGS tracks (Matroska; when
#    installed), ffmpeg's stream copy of both (when installed), `capsift
#    extract` of both (for Matroska also with --storage local, the reads a
#    local disk gets), and `capsift bench`.
# 4. Checks that the extractions agree byte for byte and prints a table:
#    wall seconds (median of RUNS), read requests, bytes fetched, ratio to
#    cat of the same file; and capsift extract against its floor, the bytes
#    the tool must read (capsift bench's "Bytes read") over the bandwidth plus
#    one round trip.
#
# It is a benchmark, not a test. It skips (exit 0), saying why, where FUSE
# or fusermount3 is missing or mounting is not permitted.
#
# Usage: bench/run_share.sh [build-dir=build/bench] [gibibytes=2.1] [m2ts-megabytes=2100]
# Environment: LATENCY_MS=0.5 BANDWIDTH_MBS=110 RUNS=1 JOBS=2 KEEP=1 (KEEP=0
# deletes the generated files at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench}
GIB=${2:-2.1}
MB=${3:-2100}
LATENCY_MS=${LATENCY_MS:-0.5}
BANDWIDTH_MBS=${BANDWIDTH_MBS:-110}
RUNS=${RUNS:-1}
JOBS=${JOBS:-2}
KEEP=${KEEP:-1}

skip() {
  echo "run_share.sh: skipped: $*"
  exit 0
}
[ -c /dev/fuse ] || skip "/dev/fuse is missing (no FUSE in this kernel or container)"
command -v fusermount3 > /dev/null || skip "fusermount3 is not installed (Debian: fuse3)"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCAPSIFT_BUILD_BENCH=ON \
    -DCAPSIFT_BUILD_TESTS=OFF -DCAPSIFT_BUILD_FUZZ=OFF > /dev/null
fi
grep -q '^FUSE3_FOUND:INTERNAL=1' "$BUILD/CMakeCache.txt" ||
  skip "libfuse3 was not found when $BUILD was configured (Debian: libfuse3-dev), so share_fs is not built"
cmake --build "$BUILD" -j "$JOBS" --target capsift make_big_mkv make_big_m2ts share_fs > /dev/null

DATA="$BUILD/share-data"
MNT="$BUILD/share-mnt"
WORK="$BUILD/share-work"
mkdir -p "$DATA" "$MNT" "$WORK"
MKV="big_${GIB}gib.mkv"
M2TS="big_${MB}mb.m2ts"
[ -f "$DATA/$MKV" ] || "$BUILD/bench/make_big_mkv" "$DATA/$MKV" "$GIB" 1500 > /dev/null
[ -f "$DATA/$M2TS" ] || "$BUILD/bench/make_big_m2ts" "$DATA/$M2TS" "$MB" > /dev/null

share_pid=
mount_share() {
  "$BUILD/bench/share_fs" "$DATA" "$MNT" -f --latency-ms="$LATENCY_MS" \
    --bandwidth-mbs="$BANDWIDTH_MBS" --stats="$WORK/stats" 2> "$WORK/share.err" &
  share_pid=$!
  for _ in $(seq 100); do
    mountpoint -q "$MNT" && return 0
    kill -0 "$share_pid" 2> /dev/null || break
    sleep 0.05
  done
  return 1
}
unmount_share() {
  fusermount3 -u "$MNT"
  wait "$share_pid" || true
  share_pid=
}
cleanup() {
  if [ -n "$share_pid" ]; then
    fusermount3 -u "$MNT" 2> /dev/null || true
    wait "$share_pid" 2> /dev/null || true
  fi
}
trap cleanup EXIT

rm -f "$WORK/stats"
if ! mount_share; then
  reason=$(grep -v 'max threads' "$WORK/share.err" | head -1)
  share_pid=
  skip "mounting the share failed (${reason:-no reason given}); FUSE mounts may not be permitted here"
fi
unmount_share

drop_caches() { sync && echo 3 2> /dev/null > /proc/sys/vm/drop_caches; }
if drop_caches; then
  cache_note="page cache dropped before every run"
else
  cache_note="page cache NOT dropped (writing /proc/sys/vm/drop_caches is not permitted); the share's latency and bandwidth are paid all the same"
fi

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
stat_of() { awk -v k="$1" '$1 == k {print $2}' "$WORK/stats"; }

# cold <label> <command...>: RUNS cold runs; sets t (median seconds),
# requests and bytes (of the last run); the command's stdout is in last.out.
cold() {
  local times=()
  for _ in $(seq "$RUNS"); do
    drop_caches || true
    rm -f "$WORK/stats"
    mount_share
    local t0 t1 status=0
    t0=$(now)
    "$@" > "$WORK/last.out" 2> "$WORK/last.err" || status=$?
    t1=$(now)
    unmount_share
    if [ "$status" != 0 ]; then
      echo "run_share.sh: $1 failed with status $status:" >&2
      cat "$WORK/last.err" >&2
      exit 1
    fi
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  t=$(printf '%s\n' "${times[@]}" | median)
  requests=$(stat_of read_requests)
  bytes=$(stat_of bytes)
}

rows=()
# row <file> <command label>, after cold; the first row of a file is cat's.
row() {
  [ "$2" = cat ] && t_cat=$t
  rows+=("$(printf '| %-9s | %-34s | %8.2f | %8s | %13s | %6.3f |' "$1" "$2" "$t" "$requests" \
    "$bytes" "$(echo "$t / $t_cat" | bc -l)")")
}

OUT="$WORK/out"
rm -rf "$OUT"
mkdir -p "$OUT"
have_mkvextract=0
have_ffmpeg=0
command -v mkvextract > /dev/null && have_mkvextract=1
command -v ffmpeg > /dev/null && have_ffmpeg=1

# bench_file <file> <label>
bench_file() {
  local file="$MNT/$1" label=$2
  cold sh -c "cat '$file' > /dev/null"
  row "$label" cat
  if [ "$label" = Matroska ] && [ "$have_mkvextract" = 1 ]; then
    cold mkvextract "$file" tracks 1:"$OUT/mkvextract_track2.sup" 2:"$OUT/mkvextract_track3.sup"
    row "$label" "mkvextract tracks 1 2"
  fi
  if [ "$have_ffmpeg" = 1 ]; then
    cold ffmpeg -hide_banner -nostats -v error -y -i "$file" \
      -map 0:s:0 -c copy "$OUT/ffmpeg_0.sup" -map 0:s:1 -c copy "$OUT/ffmpeg_1.sup"
    row "$label" "ffmpeg -map 0:s:N -c copy (both)"
  fi
  cold "$BUILD/capsift" extract "$file" -o "$OUT/capsift.sup"
  row "$label" "capsift extract (both tracks)"
  t_extract=$t
  if [ "$label" = Matroska ]; then
    # The reads a local disk gets, one block after another with read-ahead
    # advice, for comparison with the planned reads the share gets.
    cold "$BUILD/capsift" extract "$file" -o "$OUT/local.sup" --storage local
    row "$label" "capsift extract --storage local"
    for produced in "$OUT"/local_track*.sup; do
      cmp "$produced" "$OUT/capsift${produced#"$OUT"/local}"
    done
  fi
  cold "$BUILD/capsift" bench "$file"
  row "$label" "capsift bench"
  local needed
  needed=$(awk '/^Bytes read:/ {print $3}' "$WORK/last.out")
  floor=$(echo "$needed / ($BANDWIDTH_MBS * 1000000) + $LATENCY_MS / 1000" | bc -l)
  floors+=("$(printf '%s: capsift extract %.2f s, floor %.3f s (%s bytes read by the tool), extract / floor %.1f' \
    "$label" "$t_extract" "$floor" "$needed" "$(echo "$t_extract / $floor" | bc -l)")")
  local produced
  for produced in "$OUT"/capsift_track*.sup; do
    local id=${produced##*_track}
    id=${id%.sup}
    if [ -f "$OUT/mkvextract_track$id.sup" ]; then
      cmp "$produced" "$OUT/mkvextract_track$id.sup"
      checks+=("$label track $id: capsift and mkvextract agree")
    fi
  done
  rm -f "$OUT"/*.sup
}

floors=()
checks=()
bench_file "$MKV" Matroska
bench_file "$M2TS" M2TS

echo "share: ${LATENCY_MS} ms per read request, ${BANDWIDTH_MBS} MB/s shared; $cache_note;"
echo "remounted for every run; runs: $RUNS (median wall time; requests and bytes of the last run)"
echo "Matroska: $DATA/$MKV ($(stat -c %s "$DATA/$MKV") bytes)"
echo "M2TS:     $DATA/$M2TS ($(stat -c %s "$DATA/$M2TS") bytes)"
[ "$have_mkvextract" = 1 ] || echo "mkvextract: not installed, skipped"
[ "$have_ffmpeg" = 1 ] || echo "ffmpeg: not installed, skipped"
echo
printf '| %-9s | %-34s | %8s | %8s | %13s | %6s |\n' file command "wall (s)" requests "bytes fetched" "/ cat"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
printf '%s\n' "${floors[@]}"
[ "${#checks[@]}" = 0 ] || printf '%s\n' "${checks[@]}"
rm -rf "$OUT" "$WORK/last.out" "$WORK/last.err"
[ "$KEEP" = 1 ] || rm -f "$DATA/$MKV" "$DATA/$M2TS"
