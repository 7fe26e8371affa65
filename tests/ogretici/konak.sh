#!/usr/bin/env bash
# Builds the host of docs/konak.md exactly as written: every code block marked
# "dosya=NAME" becomes the file NAME of a folder beside a link to this tree; the host
# is built and run against the example plugin, and its output must be the page's
# "beklenen.txt" block, byte for byte.
#
#   konak.sh PAGE SOURCE_TREE WORK_DIR CXX
set -euo pipefail
sayfa=$1 kaynak=$2 alan=$3 cxx=$4
rm -rf "$alan"
mkdir -p "$alan/konagim"
ln -s "$kaynak" "$alan/zelmun-eklenti"

"$(dirname "$0")/bloklar.sh" "$sayfa" "$alan/konagim"
for f in CMakeLists.txt konagim.cpp beklenen.txt; do
  [ -s "$alan/konagim/$f" ] || { echo "the page has no file $f" >&2; exit 1; }
done

cd "$alan/konagim"
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build build >/dev/null
build/konagim build/zelmun/eklentiler/ornek/zelmun-eklenti-ornek >cikti.txt
if ! cmp -s cikti.txt beklenen.txt; then
  echo "the host's output differs from the page:" >&2
  diff beklenen.txt cikti.txt >&2 || true
  exit 1
fi
cat cikti.txt
echo "the host of docs/konak.md builds and works as written"
