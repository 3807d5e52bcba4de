#!/bin/sh
# pkg_config.sh <consumer dir> <work dir> <capsift exe> <input> <track id> <expected output>
#               <soversion> [<ocr expected output>]
# Compiles the consumer's main.cpp with nothing but the flags
# `pkg-config --cflags --libs capsift` gives (capsift.pc found through
# PKG_CONFIG_PATH), checks that the program loads libcapsift.so by its
# SONAME, runs it (finding the library through LD_LIBRARY_PATH) and checks
# what it printed and the .sup it wrote. With an ocr expected output, the
# same for ocr_main.cpp and capsift-ocr.pc. CXX, CXXFLAGS and LDFLAGS come
# from the environment. Exits 77 (skipped) when pkg-config is not installed.
set -eu
consumer=$1 work=$2 capsift=$3 input=$4 track=$5 expected=$6 soversion=$7 ocr_expected=${8-}

if ! command -v pkg-config >/dev/null 2>&1; then
  echo "Skipped: pkg-config is not installed, so capsift.pc cannot be tried"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
libdir=$(pkg-config --variable=libdir capsift)
# Word splitting of the flags is intended.
# shellcheck disable=SC2086
"$CXX" $CXXFLAGS -std=c++23 "$consumer/main.cpp" -o "$work/consumer" $LDFLAGS \
  $(pkg-config --cflags --libs capsift)
if ! readelf -d "$work/consumer" | grep -q "NEEDED.*\[libcapsift\.so\.$soversion\]"; then
  echo "the program does not load libcapsift.so.$soversion:"
  readelf -d "$work/consumer" | grep NEEDED
  exit 1
fi
LD_LIBRARY_PATH=$libdir "$work/consumer" "$input" "$track" "$work/consumer.sup" >"$work/out.txt"
diff -u "$expected" "$work/out.txt"
"$capsift" extract "$input" -t "$track" -o "$work/capsift.sup" >/dev/null
cmp "$work/consumer.sup" "$work/capsift.sup"

if [ -n "$ocr_expected" ]; then
  # shellcheck disable=SC2086
  "$CXX" $CXXFLAGS -std=c++23 "$consumer/ocr_main.cpp" -o "$work/ocr_consumer" $LDFLAGS \
    $(pkg-config --cflags --libs capsift-ocr)
  LD_LIBRARY_PATH=$libdir "$work/ocr_consumer" >"$work/ocr_out.txt"
  diff -u "$ocr_expected" "$work/ocr_out.txt"
fi
