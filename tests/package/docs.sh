#!/bin/sh
# The installed manual page and shell completions: each where its reader
# looks, the page rendered by man without a warning, the bash completion
# parsed by bash (and zsh's and fish's by their shells where installed).
# Usage: docs.sh STAGE DATADIR MANDIR
set -eu
stage=$1
data=$stage/$2
man_dir=$stage/$3
for f in "$man_dir/man1/capsift.1" "$data/bash-completion/completions/capsift" \
  "$data/zsh/site-functions/_capsift" "$data/fish/vendor_completions.d/capsift.fish"; do
  [ -f "$f" ] || { echo "not installed: $f"; exit 1; }
done
bash -n "$data/bash-completion/completions/capsift"
if command -v zsh > /dev/null; then zsh -n "$data/zsh/site-functions/_capsift"; fi
if command -v fish > /dev/null; then fish -n "$data/fish/vendor_completions.d/capsift.fish"; fi
if command -v man > /dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/man1/capsift.1" 2>&1 > /dev/null)
  [ -z "$warnings" ] || { echo "man: $warnings"; exit 1; }
else
  echo "man is not installed: the page was not rendered"
fi
