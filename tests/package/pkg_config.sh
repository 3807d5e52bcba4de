#!/bin/sh
# pkg_config.sh <main.cpp> <work dir> <capsift exe> <input> <track id> <expected output>
# Compiles the consumer's one file with the flags `pkg-config --static` gives
# for capsift.pc (found through PKG_CONFIG_PATH), runs it, and checks what it
# printed and the .sup it wrote. CXX, CXXFLAGS and LDFLAGS come from the
# environment. Exits 77 (skipped) when pkg-config is not installed.
set -eu
main=$1 work=$2 capsift=$3 input=$4 track=$5 expected=$6

if ! command -v pkg-config >/dev/null 2>&1; then
  echo "Skipped: pkg-config is not installed, so capsift.pc cannot be tried"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
# Word splitting of the flags is intended.
# shellcheck disable=SC2086
"$CXX" $CXXFLAGS -std=c++23 "$main" -o "$work/consumer" $LDFLAGS \
  $(pkg-config --cflags --libs --static capsift)

"$work/consumer" "$input" "$track" "$work/consumer.sup" >"$work/out.txt"
diff -u "$expected" "$work/out.txt"

"$capsift" extract "$input" -t "$track" -o "$work/capsift.sup" >/dev/null
cmp "$work/consumer.sup" "$work/capsift.sup"
