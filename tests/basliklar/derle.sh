#!/usr/bin/env bash
# Compiles every public header alone, as the first and only include of a source
# file, with a strict user's warnings as errors, under g++ and clang++: a header
# must bring what it uses and must not make its users' builds noisy.
#
#   derle.sh INCLUDE_DIR...     every *.h under each directory is checked
set -euo pipefail
bayraklar=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
           -Wold-style-cast -Werror)
yollar=()
for d in "$@"; do yollar+=(-I "$d"); done
gecici=$(mktemp -d)
trap 'rm -rf "$gecici"' EXIT
hata=0
sayi=0
for d in "$@"; do
  while IFS= read -r baslik; do
    ad=${baslik#"$d"/}
    printf '#include "%s"\n' "$ad" > "$gecici/tek.cpp"
    for cxx in g++ clang++; do
      sayi=$((sayi + 1))
      if ! "$cxx" "${bayraklar[@]}" "${yollar[@]}" "$gecici/tek.cpp" 2> "$gecici/cikti"; then
        echo "FAIL: $ad with $cxx" >&2
        cat "$gecici/cikti" >&2
        hata=1
      fi
    done
  done < <(find "$d" -name '*.h' | sort)
done
[ "$sayi" -gt 0 ] || { echo "no header found under: $*" >&2; exit 1; }
[ "$hata" -eq 0 ] && echo "$sayi header compilations clean"
exit "$hata"
