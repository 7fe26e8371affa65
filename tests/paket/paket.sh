#!/usr/bin/env bash
# The library as its users get it: packages made by CPack, consumed with find_package,
# with pkg-config alone, from the unpacked .deb, and the source tree taken into another
# project with FetchContent or add_subdirectory.
#
#   paket.sh hazirla BUILD_DIR WORK_DIR      make the .tar.gz and .deb once and unpack both
#   paket.sh find_package WORK_DIR VERSION   the unpacked .tar.gz with find_package
#   paket.sh pkg_config WORK_DIR VERSION     the unpacked .tar.gz with pkg-config and a bare compiler
#   (each of these three builds a plugin and a host of the installed host library)
#   paket.sh deb WORK_DIR VERSION            the unpacked .deb: metadata, contents, find_package, eklenti-dene
#   paket.sh konuk SOURCE_DIR WORK_DIR VERSION   FetchContent from a local clone; add_subdirectory as the tutorial
#   paket.sh varsayilan SOURCE_DIR WORK_DIR  the build type a plain configure gets
#
# The first makes what the next three read, once for all of them (a ctest fixture).
# Every plugin built here is then run through a handshake and asked for its version,
# and every host built here runs it.
set -euo pipefail
paket=$(cd "$(dirname "$0")" && pwd)
kip=$1
shift

# The handshake reply proves that the plugin links and runs; --surum, that the
# installed headers carry the project's version.
calistir() {  # calistir PLUGIN VERSION
  local govde='{"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"}' cikti beklenen
  cikti=$(printf 'Content-Length: %d\r\n\r\n%s' ${#govde} "$govde" | "$1")
  beklenen=$(printf 'Content-Length: 66\r\n\r\n{"jsonrpc":"2.0","id":1,"result":{"eklenti":"paket","protokol":2}}')
  [ "$cikti" = "$beklenen" ] || { echo "$1: unexpected reply: $cikti" >&2; exit 1; }
  local ana ara yama
  IFS=. read -r ana ara yama <<<"$2"
  beklenen="$2 $2 $((ana * 10000 + ara * 100 + yama))"
  cikti=$("$1" --surum)
  [ "$cikti" = "$beklenen" ] || { echo "$1 --surum: '$cikti', not '$beklenen'" >&2; exit 1; }
}

# The host built from the installed host library runs the plugin through a handshake
# and a call.
konakCalistir() {  # konakCalistir HOST PLUGIN
  local cikti beklenen='{"eklenti":"paket","protokol":2} {"selam":true}'
  cikti=$("$1" "$2")
  [ "$cikti" = "$beklenen" ] || { echo "$1 $2: '$cikti', not '$beklenen'" >&2; exit 1; }
}

# Builds tests/paket against a prefix with find_package, asking for MAJOR.MINOR.
findPackage() {  # findPackage PREFIX BUILD_DIR VERSION
  cmake -S "$paket" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$1" -DZELMUN_ISTENEN="${3%.*}" >/dev/null
  cmake --build "$2" >/dev/null
  calistir "$2/paket-eklentisi" "$3"
  konakCalistir "$2/paket-konagi" "$2/paket-eklentisi"
}

# Output that is shown only when the command fails.
sessiz() {  # sessiz LOG COMMAND...
  local gunluk=$1
  shift
  "$@" >"$gunluk" 2>&1 || { cat "$gunluk" >&2; exit 1; }
}

case $kip in
  hazirla)
    insa=$1 hazir=$2/hazir
    rm -rf "$hazir"
    mkdir -p "$hazir"
    sessiz "$hazir/cpack.log" cpack --config "$insa/CPackConfig.cmake" -G "TGZ;DEB" -B "$hazir/paketler"
    tar -xzf "$hazir"/paketler/*.tar.gz -C "$hazir"
    mv "$hazir"/zelmun-eklenti-sdk-*/ "$hazir/agac"
    dpkg-deb -x "$hazir"/paketler/*.deb "$hazir/kok"
    ls "$hazir/paketler"
    ;;

  find_package)
    hazir=$1/hazir alan=$1/find_package surum=$2
    rm -rf "$alan"
    mkdir -p "$alan"
    findPackage "$hazir/agac" "$alan/insa" "$surum"
    # The version file accepts a request within the same minor version only, the rule
    # the SONAME follows; a newer patch than the one installed is refused too.
    IFS=. read -r ana ara yama <<<"$surum"
    surumDosyasi=$(find "$hazir/agac" -name zelmun-eklenti-sdk-config-version.cmake)
    cat >"$alan/uyum.cmake" <<KOD
string(REPLACE "." ";" p "\${ISTEK}")
list(LENGTH p PACKAGE_FIND_VERSION_COUNT)
list(APPEND p 0 0)
list(GET p 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET p 1 PACKAGE_FIND_VERSION_MINOR)
list(GET p 2 PACKAGE_FIND_VERSION_PATCH)
set(PACKAGE_FIND_VERSION "\${ISTEK}")
include("$surumDosyasi")
message("\${PACKAGE_VERSION_COMPATIBLE}")
KOD
    durumlar=("$ana.$ara 1" "$surum 1" "$ana.$((ara + 1)) 0" "$((ana + 1)).$ara 0" "$ana.$ara.$((yama + 1)) 0")
    [ "$ara" -gt 0 ] && durumlar+=("$ana.$((ara - 1)) 0")
    for d in "${durumlar[@]}"; do
      read -r istek beklenen <<<"$d"
      gelen=$(cmake -DISTEK="$istek" -P "$alan/uyum.cmake" 2>&1)
      case $gelen in TRUE | 1) gelen=1 ;; *) gelen=0 ;; esac
      [ "$gelen" = "$beklenen" ] || { echo "find_package($istek) against $surum: compatible=$gelen" >&2; exit 1; }
    done
    echo "find_package: built and ran; version requests ${durumlar[*]}"
    ;;

  pkg_config)
    hazir=$1/hazir alan=$1/pkg_config surum=$2
    rm -rf "$alan"
    mkdir -p "$alan"
    pc=$(find "$hazir/agac" -name zelmun-eklenti-sdk.pc)
    export PKG_CONFIG_PATH=${pc%/*}
    [ "$(pkg-config --modversion zelmun-eklenti-sdk)" = "$surum" ] || { echo "pkg-config --modversion is wrong" >&2; exit 1; }
    # The file finds its prefix from where it lies: the flags point into the unpacked tree.
    bayraklar=$(pkg-config --cflags --libs zelmun-eklenti-sdk)
    [[ $bayraklar == *"$hazir/agac/"* ]] || { echo "pkg-config flags outside the tree: $bayraklar" >&2; exit 1; }
    # shellcheck disable=SC2086  # the flags are words
    c++ -std=c++20 -o "$alan/paket-eklentisi" "$paket/main.cpp" $bayraklar
    export LD_LIBRARY_PATH
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir zelmun-eklenti-sdk)
    calistir "$alan/paket-eklentisi" "$surum"
    # The host library's file brings the plugin library's flags with it.
    [ "$(pkg-config --modversion zelmun-eklenti-konak)" = "$surum" ] || { echo "konak: --modversion is wrong" >&2; exit 1; }
    konakBayraklari=$(pkg-config --cflags --libs zelmun-eklenti-konak)
    [[ $konakBayraklari == *-lzelmun-eklenti-konak*-lzelmun-eklenti-sdk* ]] ||
      { echo "pkg-config zelmun-eklenti-konak: $konakBayraklari" >&2; exit 1; }
    # shellcheck disable=SC2086  # the flags are words
    c++ -std=c++20 -o "$alan/paket-konagi" "$paket/konak.cpp" $konakBayraklari
    konakCalistir "$alan/paket-konagi" "$alan/paket-eklentisi"
    echo "pkg-config: c++ -std=c++20 main.cpp $bayraklar; c++ -std=c++20 konak.cpp $konakBayraklari"
    ;;

  deb)
    hazir=$1/hazir alan=$1/deb surum=$2
    rm -rf "$alan"
    mkdir -p "$alan"
    deb=$(echo "$hazir"/paketler/*.deb)
    [ "$(dpkg-deb -f "$deb" Version)" = "$surum" ] || { echo "$deb: version is not $surum" >&2; exit 1; }
    bagimlilik=$(dpkg-deb -f "$deb" Depends)
    [[ $bagimlilik == *nlohmann-json3-dev* ]] || { echo "$deb: Depends lacks nlohmann-json3-dev: $bagimlilik" >&2; exit 1; }
    kok=$hazir/kok
    for dosya in usr/include/zelmun/sdk/sdk.h usr/include/zelmun/sdk/surum.h usr/include/zelmun/sdk/disa.h \
        usr/include/zelmun/konak/konak.h usr/include/zelmun/konak/disa.h usr/lib/pkgconfig/zelmun-eklenti-konak.pc \
        usr/lib/cmake/zelmun-eklenti-sdk/zelmun-eklenti-sdk-config.cmake \
        usr/lib/cmake/zelmun-eklenti-sdk/zelmun-eklenti-sdk-config-version.cmake \
        usr/lib/pkgconfig/zelmun-eklenti-sdk.pc usr/bin/eklenti-dene usr/share/doc/zelmun-eklenti-sdk/LICENSE; do
      [ -e "$kok/$dosya" ] || { echo "$deb: no /$dosya" >&2; exit 1; }
    done
    for k in sdk konak; do
      compgen -G "$kok/usr/lib/libzelmun-eklenti-$k.*" >/dev/null || { echo "$deb: no $k library in /usr/lib" >&2; exit 1; }
    done
    findPackage "$kok/usr" "$alan/insa" "$surum"
    # The packaged tool against the plugin just built from the packaged library.
    export LD_LIBRARY_PATH=$kok/usr/lib
    [ "$("$kok/usr/bin/eklenti-dene" --version)" = "eklenti-dene $surum" ] || { echo "eklenti-dene --version" >&2; exit 1; }
    cikti=$("$kok/usr/bin/eklenti-dene" --cagir selam -- "$alan/insa/paket-eklentisi" 2>/dev/null)
    [ "$cikti" = '{"selam":true}' ] || { echo "eklenti-dene --cagir selam: $cikti" >&2; exit 1; }
    echo "deb: Depends: $bagimlilik; built, ran, and eklenti-dene from the package called it"
    ;;

  konuk)
    kaynak=$1 alan=$2/konuk surum=$3
    # FetchContent fetches commits, so the guest gets this checkout's last commit (not
    # changes that are not committed yet), tagged as the release it would be.
    if ! git -C "$kaynak" rev-parse HEAD >/dev/null 2>&1; then
      echo "konuk: $kaynak is not a git checkout; skipped"
      exit 77
    fi
    rm -rf "$alan"
    mkdir -p "$alan"
    git init -q "$alan/depo"
    git -C "$alan/depo" fetch -q "$kaynak" HEAD
    git -C "$alan/depo" tag "v$surum" FETCH_HEAD
    sessiz "$alan/fc.log" cmake -S "$paket/konuk" -B "$alan/fc" -G Ninja \
      -DZELMUN_DEPO="file://$alan/depo" -DZELMUN_ETIKET="v$surum" -DZELMUN_BEKLENEN=""
    sessiz "$alan/fc-derle.log" cmake --build "$alan/fc"
    if ctest --test-dir "$alan/fc" -N | grep -qE '^ *Test +#'; then echo "konuk: the guest has tests" >&2; exit 1; fi
    calistir "$alan/fc/konuk-eklentisi" "$surum"
    # The tutorial's form: the source tree added, eklenti-dene asked for; configured only.
    sessiz "$alan/as.log" cmake -S "$paket/konuk" -B "$alan/as" -G Ninja -DZELMUN_KAYNAK="$kaynak" \
      -DZELMUN_DENE=ON -DZELMUN_BEKLENEN="eklenti-dene;zelmun-eklenti-konak"
    echo "konuk: FetchContent at tag v$surum built the library alone; add_subdirectory with ZELMUN_DENE=ON adds the tool"
    ;;

  varsayilan)
    kaynak=$1 alan=$2/varsayilan
    rm -rf "$alan"
    mkdir -p "$alan"
    yalniz=(-DZELMUN_TEST=OFF -DZELMUN_BENCH=OFF -DZELMUN_ORNEK=OFF -DZELMUN_KONAK=OFF -DZELMUN_DENE=OFF -DZELMUN_KUR=OFF)
    turu() { sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$1/CMakeCache.txt"; }
    sessiz "$alan/tek.log" cmake -S "$kaynak" -B "$alan/tek" -G Ninja "${yalniz[@]}"
    [ "$(turu "$alan/tek")" = Release ] || { echo "no build type given: got '$(turu "$alan/tek")', not Release" >&2; exit 1; }
    grep -q -- '-O3' "$alan/tek/build.ninja" || { echo "the Release build does not optimise" >&2; exit 1; }
    sessiz "$alan/debug.log" cmake -S "$kaynak" -B "$alan/debug" -G Ninja "${yalniz[@]}" -DCMAKE_BUILD_TYPE=Debug
    [ "$(turu "$alan/debug")" = Debug ] || { echo "a given build type was overridden" >&2; exit 1; }
    sessiz "$alan/cok.log" cmake -S "$kaynak" -B "$alan/cok" -G "Ninja Multi-Config" "${yalniz[@]}"
    [ -z "$(turu "$alan/cok")" ] || { echo "a multi-config generator got a build type" >&2; exit 1; }
    echo "varsayilan: Release when none is given; a given type and multi-config generators left alone"
    ;;

  *)
    echo "paket.sh: unknown mode $kip" >&2
    exit 2
    ;;
esac
