#!/usr/bin/env bash
# A shared library of the project exports its public API and nothing else, under a
# SONAME that follows the package's compatibility rule.
#
#   semboller.sh LIBRARY VERSION SOURCE_DIR GENERATED_INCLUDE_DIR COMPONENT
#
# COMPONENT is sdk (the plugin library) or konak (the host library); the installed
# headers are those of both, since the host library's API names the plugin library's
# types.
#
# Exported should mean declared in the installed headers. The check looks at every
# defined dynamic symbol (nm -D) of namespace zelmun, including the vtables and
# typeinfo of its classes, and fails when one of them
#   1. lies in an anonymous namespace;
#   2. mentions a zelmun name (a scope, a member, a parameter's type) that does not
#      appear in the installed headers, comments aside: internal namespaces such as
#      json::, classes and functions of the sources (Havuz, cercevele, oku);
#   3. mentions a type that the sources define at namespace scope and the installed
#      headers do not: an internal nested class such as Eklenti::Gorev is declared
#      in a public class, so 2 alone would let its members through.
# Symbols of the standard library (std::...) are not judged even when a template
# argument names one of our types: libstdc++ gives its namespace default visibility
# explicitly, so g++ exports the vtable of a std::thread state that runs an internal
# lambda whatever the library's own visibility; such symbols are weak and cannot be
# called by their name. A dependency's own symbols (nlohmann::) must not be exported.
# Last, the functions that inline code of the headers calls must be there.
set -euo pipefail
shopt -s nullglob
kutuphane=$1 surum=$2 kaynak=$3 uretilen=$4 bilesen=$5

hatalar=()

# The SONAME: the CMake package accepts a request only within one minor version
# (SameMinorVersion), so the SONAME changes with every minor version.
IFS=. read -r ana ara _ <<<"$surum"
soname=$(readelf -d "$kutuphane" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libzelmun-eklenti-$bilesen.so.$ana.$ara" ] ||
  hatalar+=("SONAME is '$soname', not libzelmun-eklenti-$bilesen.so.$ana.$ara")

basliklar=("$kaynak"/eklentiler/{sdk,konak}/include/zelmun/*/*.h "$uretilen"/zelmun/sdk/*.h)
kaynaklar=("$kaynak/eklentiler/$bilesen"/src/*.h "$kaynak/eklentiler/$bilesen"/src/*.cpp)

# Every word of the installed headers outside comments.
declare -A genel=()
while read -r k; do genel[$k]=1; done < <(sed 's://.*$::' "${basliklar[@]}" | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u)

# Types defined at namespace scope (column 0): "struct Eklenti::Gorev {", "class Havuz {".
tanimlar() {
  sed -nE 's/^(class|struct)( +ZELMUN_(SDK|KONAK)_[A-Z]+)? +([A-Za-z_][A-Za-z0-9_:]*)( +final)? *(:[^:].*|\{.*)?$/\4/p' "$@" | sort -u
}
mapfile -t ic_turler < <(comm -23 <(tanimlar "${kaynaklar[@]}") <(tanimlar "${basliklar[@]}"))
[ ${#ic_turler[@]} -gt 0 ] || hatalar+=("found no internal type in $bilesen/src: the rule that reads them is broken")

semboller=$(nm -D -C --defined-only "$kutuphane" | sed -E 's/^[0-9a-f]* +[A-Za-z] +//' | sort -u)
ozel_on='^((typeinfo name|typeinfo|vtable|VTT|construction vtable|guard variable|non-virtual thunk|virtual thunk|covariant return thunk) (for|to) )'
bizim=0
while IFS= read -r s; do
  ad=$(sed -E "s/$ozel_on//" <<<"$s")
  case $ad in
    nlohmann::*) hatalar+=("a dependency's symbol is exported: $s"); continue ;;
    std::* | __gnu_cxx::*) continue ;;
    *zelmun::*) ;;
    *) continue ;;
  esac
  bizim=$((bizim + 1))
  if [[ $s == *"(anonymous namespace)"* ]]; then
    hatalar+=("anonymous namespace: $s")
    continue
  fi
  while read -r nitelikli; do
    IFS=: read -ra parcalar <<<"${nitelikli//::/:}"
    for p in "${parcalar[@]:1}"; do
      [ -n "${genel[$p]:-}" ] || hatalar+=("'$p' is not in the installed headers: $s")
    done
    for t in "${ic_turler[@]}"; do
      [[ "::$nitelikli::" == *"::$t::"* ]] && hatalar+=("internal type $t: $s")
    done
  done < <(grep -oE 'zelmun(::[A-Za-z_][A-Za-z0-9_]*)+' <<<"$s" | sort -u)
done <<<"$semboller"

[ "$bizim" -gt 0 ] || hatalar+=("no symbol of namespace zelmun is exported")
if [ "$bilesen" = sdk ]; then
  gerekliler=('zelmun::sdk::Yeni(' 'zelmun::sdk::Eklenti::Calistir(' 'zelmun::sdk::Eklenti::gunlukYaz('
    'zelmun::sdk::BicimleEkle(' 'zelmun::sdk::ic::akisMetni(' 'zelmun::sdk::BicimArg::Yaz(' 'zelmun::sdk::ErrCerceve'
    'typeinfo for zelmun::sdk::Hata' 'zelmun::sdk::Cercevele' 'zelmun::sdk::CerceveOku(')
else
  gerekliler=('zelmun::konak::Konak::Baslat(' 'zelmun::konak::Konak::~Konak()' 'zelmun::konak::Yanit::Bekle('
    'zelmun::konak::ErrZamanAsimi')
fi
for gerekli in "${gerekliler[@]}"; do
  grep -qF "$gerekli" <<<"$semboller" || hatalar+=("not exported: $gerekli")
done

if [ ${#hatalar[@]} -gt 0 ]; then
  printf '%s\n' "${hatalar[@]}" | sort -u >&2
  exit 1
fi
echo "$soname exports $bizim symbols of namespace zelmun, all of the public API; internal types looked for: ${ic_turler[*]}"
