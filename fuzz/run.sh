#!/usr/bin/env bash
# Fuzzes each harness with libFuzzer (clang-19, ASan + UBSan) for a number of
# seconds and prints one summary line per target.
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# Without target names every fuzz/<target>_fuzz.cpp is run. The build lives in
# build/fuzz; each target's new inputs go to build/fuzz/runs/<target>/corpus
# (the committed seeds in fuzz/corpus/ are only read) and its findings to
# build/fuzz/runs/<target>/artifacts/. Before fuzzing, every seed and
# regression input is replayed once with the limits each must keep: one
# second and 256 MB. The exit status is 1 when any target found something.
#
# A finding is fixed, then kept for good as fuzz/regress/<target>/<what-it-found>.
set -euo pipefail

seconds=${1:-60}
shift || true
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/fuzz

# The largest single allocation that hostile bytes can cause within the
# library's limits (include/capsift/limits.hpp) is one Matroska block, stored
# or inflated (kMaxBlockSize, 32 MiB); a decoded object bitmap (16 MiB), the
# cue index entries (about 20 MiB), the PES buffer (8 MiB) and the rest stay
# below it. Anything above is a finding.
malloc_limit_mb=33

if ! command -v clang++-19 >/dev/null; then
  echo "clang-19 not found; installing clang-19 and libclang-rt-19-dev" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang-19 libclang-rt-19-dev
fi

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for harness in "$repo"/fuzz/*_fuzz.cpp; do
    name=$(basename "$harness" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAPSIFT_SANITIZE=ON -DCAPSIFT_LIBFUZZER=ON -DCAPSIFT_BUILD_FUZZ=ON \
  -DCAPSIFT_BUILD_TESTS=OFF -DCAPSIFT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target "${targets[@]/%/_fuzz}" >/dev/null

found=0
for target in "${targets[@]}"; do
  bin=$build/fuzz/${target}_fuzz
  work=$build/runs/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  inputs=("$repo/fuzz/corpus/$target")
  [ -d "$repo/fuzz/regress/$target" ] && inputs+=("$repo/fuzz/regress/$target")
  dict=()
  [ -f "$repo/fuzz/$target.dict" ] && dict=(-dict="$repo/fuzz/$target.dict")

  if ! "$bin" -runs=0 -timeout=1 -rss_limit_mb=256 -malloc_limit_mb=$malloc_limit_mb \
      -artifact_prefix="$work/artifacts/seed-" "${inputs[@]}" >"$work/seeds.log" 2>&1; then
    printf '%-12s seeds FAILED (a seed or regression input breaks the limits or the contract; see %s)\n' \
      "$target" "$work/seeds.log"
    found=1
    continue
  fi

  status=ok
  "$bin" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -malloc_limit_mb=$malloc_limit_mb "${dict[@]}" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "${inputs[@]}" >"$work/fuzz.log" 2>&1 ||
    status=FOUND
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/fuzz.log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  artifacts=$(find "$work/artifacts" -maxdepth 1 -type f ! -name 'seed-*' | wc -l)
  if [ "$status" = FOUND ]; then
    found=1
    status="FOUND: $(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|fuzz invariant broken|ERROR: libFuzzer' "$work/fuzz.log" || echo see log) ($work/fuzz.log)"
  fi
  printf '%-12s %5ss  runs %-10s cov %-6s ft %-7s corpus %-6s artifacts %-3s %s\n' \
    "$target" "$seconds" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$artifacts" "$status"
done
exit $found
