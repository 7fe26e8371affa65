#!/usr/bin/env bash
# Builds the README's tutorial exactly as written: every code block marked
# "dosya=NAME" becomes the file NAME of a plugin folder apart from this tree, then
# the plugin is built, its own test run, and the plugin tried with eklenti-dene.
#
#   dene.sh README SOURCE_TREE WORK_DIR CXX
set -euo pipefail
readme=$1 kaynak=$2 alan=$3 cxx=$4
rm -rf "$alan"
mkdir -p "$alan/selam"

"$(dirname "$0")/bloklar.sh" "$readme" "$alan/selam"
for f in CMakeLists.txt islemler.h islemler.cpp main.cpp selam_test.cpp; do
  [ -s "$alan/selam/$f" ] || { echo "the tutorial has no file $f" >&2; exit 1; }
done

cd "$alan/selam"
# The tree is named by its path, whatever its folder is called.
cmake -S . -B build -G Ninja -DZELMUN_KAYNAK="$kaynak" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build build --target selam selam_test eklenti-dene >/dev/null
ctest --test-dir build --output-on-failure

set +e
cikti=$(build/zelmun/eklentiler/dene/eklenti-dene --cagir selamla '{"ad":"Ayse"}' --cagir selamla '{"ad":1}' \
  -- build/selam 2>&1)
durum=$?
set -e
echo "$cikti"
[ "$durum" -eq 1 ] || { echo "eklenti-dene ended with $durum, not 1" >&2; exit 1; }
grep -qxF '{"selam":"Merhaba, Ayse!"}' <<<"$cikti" || { echo "no greeting in the output" >&2; exit 1; }
grep -qF 'selamla: Ayse' <<<"$cikti" || { echo "no log line in the output" >&2; exit 1; }
grep -qF 'sdk: params okunamadi' <<<"$cikti" || { echo "no error for the second call" >&2; exit 1; }
echo "the tutorial builds and works as written"
