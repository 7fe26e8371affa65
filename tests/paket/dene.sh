#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, builds a plugin against the installed
# package with find_package, and runs it through one handshake.
set -euo pipefail
insa=$1 kaynak=$2
gecici=$(mktemp -d)
trap 'rm -rf "$gecici"' EXIT
cmake --install "$insa" --prefix "$gecici/kur" >/dev/null
cmake -S "$kaynak" -B "$gecici/insa" -G Ninja -DCMAKE_PREFIX_PATH="$gecici/kur" >/dev/null
cmake --build "$gecici/insa" >/dev/null
govde='{"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"}'
cikti=$(printf 'Content-Length: %d\r\n\r\n%s' ${#govde} "$govde" | "$gecici/insa/paket-eklentisi")
beklenen=$(printf 'Content-Length: 66\r\n\r\n{"jsonrpc":"2.0","id":1,"result":{"eklenti":"paket","protokol":2}}')
[ "$cikti" = "$beklenen" ] || { echo "unexpected reply: $cikti" >&2; exit 1; }
echo "package works"
