#!/usr/bin/env bash
# Writes each code block of a Markdown page marked "dosya=NAME" to DIR/NAME: a fence
# "```LANG dosya=NAME", indented as its list item is, opens a file; the matching
# fence closes it. The block's lines lose the fence's indentation.
#
#   bloklar.sh PAGE DIR
set -euo pipefail
awk -v hedef="$2" '
  !icinde && match($0, /^ *```[a-z]+ dosya=[^ ]+$/) {
    girinti = index($0, "`") - 1
    dosya = hedef "/" substr($0, index($0, "dosya=") + 6)
    printf "" > dosya
    icinde = 1
    next
  }
  icinde && $0 ~ /^ *```$/ { close(dosya); icinde = 0; next }
  icinde { print substr($0, girinti + 1) >> dosya }
' "$1"
