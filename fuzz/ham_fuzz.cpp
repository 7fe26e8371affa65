// Raw-text compaction on arbitrary bytes: accepted text keeps its value, compacting is
// idempotent, and the validating scanner agrees with the copying one.
//
// The value is compared through nlohmann's parser, which is held against ours only
// where the two are meant to agree. It rejects text ours passes on as it stands
// (bytes that are not UTF-8, escaped lone surrogates, numbers beyond the range of a
// double, which ours copies as text like any other), and it accepts text ours
// refuses (a leading byte order mark, a NUL byte, which it takes for the end of the
// input, and nesting beyond our limit).
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ortak.h"

namespace sdk = zelmun::sdk;
namespace fz = zelmun::sdk::fuzz;
namespace json = zelmun::sdk::json;

namespace {

const char* boslukAtla(const char* p, const char* son) {
  while (p < son && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p;
}

nlohmann::json ayristir(std::string_view s) { return nlohmann::json::parse(s, nullptr, false); }

// A \u escape of a surrogate somewhere: text that may hold a lone one.
bool vekilKacisiVar(std::string_view s) {
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == '\\' && s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(s[i + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A number outside strings that a double cannot hold.
bool sayiTasiyor(std::string_view s) {
  bool dizgide = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char b = s[i];
    if (dizgide) {
      if (b == '\\') ++i;
      else if (b == '"') dizgide = false;
      continue;
    }
    if (b == '"') {
      dizgide = true;
      continue;
    }
    if (b != '-' && (b < '0' || b > '9')) continue;
    std::size_t j = i;
    while (j < s.size() && std::string_view("0123456789+-.eE").find(s[j]) != std::string_view::npos) ++j;
    const std::string sayi(s.substr(i, j - i));
    if (std::isinf(std::strtod(sayi.c_str(), nullptr))) return true;
    i = j - 1;
  }
  return false;
}

std::size_t acilisSayisi(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (c == '[' || c == '{');
  return n;
}

// Compacted text: no white space outside strings, no raw line ends anywhere, and
// none of the characters that must never reach the host unescaped.
void sikiMi(std::string_view c) {
  bool dizgide = false;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const char b = c[i];
    GEREK(b != '\t' && b != '\n' && b != '\r' && b != '<' && b != '>' && b != '&');
    GEREK(c.substr(i, 3) != "\xE2\x80\xA8" && c.substr(i, 3) != "\xE2\x80\xA9");
    if (dizgide) {
      if (b == '\\') ++i;
      else if (b == '"') dizgide = false;
    } else {
      GEREK(b != ' ');
      if (b == '"') dizgide = true;
    }
  }
  GEREK(!dizgide);
}

void hamOzellikleri(std::string_view girdi) {
  const char* const son = girdi.data() + girdi.size();
  std::string cikti;
  const sdk::Sorun s = json::hamYaz(cikti, girdi);
  GEREK(!s || s == sdk::ErrJsonGecersiz);

  // The validating scanner accepts exactly what the copying one does, and where it
  // stops, the copying one accepts the prefix.
  const char* e = json::degerAtla(girdi.data(), son);
  GEREK((e && boslukAtla(e, son) == son) == !s);
  if (e) {
    GEREK(e > girdi.data() && e <= son);
    std::string onek;
    GEREK(!json::hamYaz(onek, std::string_view(girdi.data(), static_cast<std::size_t>(e - girdi.data()))));
    if (!s) GEREK(onek == cikti);
  }

  const nlohmann::json biz = ayristir(girdi);
  if (s) {
    GEREK(biz.is_discarded() || girdi.starts_with("\xEF\xBB\xBF") ||
          girdi.find('\0') != std::string_view::npos || acilisSayisi(girdi) > sdk::MaksJsonDerinlik);
    return;
  }

  sikiMi(cikti);
  std::string ikinci;
  GEREK(!json::hamYaz(ikinci, cikti));
  GEREK(ikinci == cikti);

  const nlohmann::json geri = ayristir(cikti);
  if (biz.is_discarded()) {
    GEREK(!fz::utf8Gecerli(girdi) || vekilKacisiVar(girdi) || sayiTasiyor(girdi));
    GEREK(geri.is_discarded());
  } else {
    GEREK(!geri.is_discarded());
    GEREK(geri == biz);
  }
}

// The string writer: any bytes become one JSON string, already compact, which
// reads back as those bytes with each invalid byte replaced.
void dizgiOzellikleri(std::string_view girdi) {
  std::string d;
  json::dizgiYaz(d, girdi);
  std::string c;
  GEREK(!json::hamYaz(c, d));
  GEREK(c == d);
  const nlohmann::json j = ayristir(d);
  GEREK(j.is_string());
  GEREK(j.get_ref<const std::string&>() == fz::utf8Duzelt(girdi));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);
  hamOzellikleri(girdi);
  dizgiOzellikleri(girdi);
  return 0;
}
