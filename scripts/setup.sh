#!/bin/sh
# Installs the Debian packages capsift's build and tests need, and only those
# that are missing: with everything present it asks dpkg and returns, without
# touching the network. Run it as root (or with sudo available) before the
# first build on a fresh machine; the README's commands and .ci/run do.
set -eu

# The compiler and build tool, GoogleTest, zlib and libdeflate (compressed
# Matroska tracks), pkg-config (one package test builds a consumer through
# capsift.pc; CMake finds libspng with it) and libspng (the PNG images of
# `capsift export` and `import`), and libtesseract with Leptonica and the
# English, German, French and Portuguese models (`capsift ocr`; the tests
# read text in each of them), and Debian's Python with pybind11, NumPy and
# pytest (the Python package and its tests), Dask distributed and tqdm
# (capsift-batch), and chromium (a test loads the page of `capsift ocr
# --review` in it, headless).
packages="g++ cmake libgtest-dev zlib1g-dev libdeflate-dev pkg-config libspng-dev
libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra
tesseract-ocr-por python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed
python3-tqdm chromium"

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
  esac
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "setup: missing packages:$missing (run this script as root to install them)" >&2
  exit 1
fi

echo "setup: installing$missing"
# Word splitting of the package list is intended.
# shellcheck disable=SC2086
$as_root apt-get update -qq -o DPkg::Lock::Timeout=300
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 $missing
