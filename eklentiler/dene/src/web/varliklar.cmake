# Writes the page's files into a C++ source as byte arrays, so that the binary
# serves them with no file beside it and the build needs no tool but CMake.
#   cmake -DCIKTI=varliklar.cpp -DDOSYALAR="a.html;b.js" -P varliklar.cmake
set(govde "// Made by varliklar.cmake from the files of src/web/sayfa; not to be edited.\n#include \"web/varliklar.h\"\n\nnamespace zelmun::dene::web {\nnamespace {\n")
set(tablo "")
set(no 0)
foreach(dosya IN LISTS DOSYALAR)
  get_filename_component(ad ${dosya} NAME)
  file(READ ${dosya} hex HEX)
  string(LENGTH "${hex}" uzunluk)
  math(EXPR bayt "${uzunluk} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND govde "constexpr char v${no}[] = {${hex} 0};\n")
  string(APPEND tablo "  if (ad == \"${ad}\") return {v${no}, ${bayt}};\n")
  math(EXPR no "${no} + 1")
endforeach()
string(APPEND govde "}  // namespace\n\nstd::string_view Varlik(std::string_view ad) {\n${tablo}  return {};\n}\n\n}  // namespace zelmun::dene::web\n")
file(WRITE ${CIKTI}.tmp "${govde}")
file(COPY_FILE ${CIKTI}.tmp ${CIKTI} ONLY_IF_DIFFERENT)
