// Strict typed reading on arbitrary text, as `Cagri::VeriOku` reads params: a struct
// with every kind of member the reader knows. Whatever the text, the answer is a
// value or an error naming the params, never an exception and never a long text.
// What was read, written as a handler's result is written, reads back as the same
// value.
#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ortak.h"
#include "zelmun/sdk/tipli.h"

namespace sdk = zelmun::sdk;

namespace tip {

enum class Renk { kirmizi, yesil, mavi };
NLOHMANN_JSON_SERIALIZE_ENUM(Renk, {{Renk::kirmizi, "kirmizi"}, {Renk::yesil, "yesil"}, {Renk::mavi, "mavi"}})

// Read by a hand-written conversion that asks for the strict rules member by member.
struct Aralik {
  std::int32_t alt = 0;
  std::int32_t ust = 100;
  bool operator==(const Aralik&) const = default;
};
void from_json(const nlohmann::json& j, Aralik& a) {
  sdk::UyeOku(j, "alt", a.alt);
  sdk::UyeOku(j, "ust", a.ust, 100);
}
void to_json(nlohmann::json& j, const Aralik& a) { j = {{"alt", a.alt}, {"ust", a.ust}}; }

// Every member required.
struct Oge {
  std::string ad;
  std::optional<std::int16_t> no;
  std::vector<std::uint8_t> baytlar;
  bool operator==(const Oge&) const = default;
};
ZELMUN_TIP(Oge, ad, no, baytlar)

// Every member with a default.
struct Kok {
  std::int8_t i8 = -8;
  std::uint8_t u8 = 8;
  std::int16_t i16 = -16;
  std::uint16_t u16 = 16;
  std::int32_t i32 = -32;
  std::uint32_t u32 = 32;
  std::int64_t i64 = -64;
  std::uint64_t u64 = 64;
  float f = 0.5F;
  double d = 0.25;
  bool b = true;
  std::string s = "varsayilan";
  std::optional<std::int64_t> secim;
  std::optional<std::string> etiket = "etiket";
  std::optional<Oge> belki;
  Oge oge;
  Aralik aralik;
  Renk renk = Renk::yesil;
  std::vector<Oge> ogeler;
  std::vector<std::vector<std::int32_t>> matris;
  std::list<std::string> adlar;
  std::deque<bool> secenekler;
  std::set<short> kume;
  std::array<std::uint32_t, 3> uc{1, 2, 3};
  std::map<std::string, double> sozluk;
  std::map<std::string, std::vector<Aralik>> araliklar;
  nlohmann::json ham;
  bool operator==(const Kok&) const = default;
};
ZELMUN_TIP_VARSAYILANLI(Kok, i8, u8, i16, u16, i32, u32, i64, u64, f, d, b, s, secim, etiket,
                                                belki, oge, aralik, renk, ogeler, matris, adlar, secenekler, kume, uc,
                                                sozluk, araliklar, ham)

}  // namespace tip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);
  const auto [k, err] = sdk::ic::tipliMetinOku<tip::Kok>(girdi, "params");
  if (err) {
    // A place and a value cut short: nothing long comes back from long input.
    const std::string metin = err.Error();
    GEREK_AYRINTI(metin.starts_with("sdk: params okunamadi: "), metin);
    GEREK_AYRINTI(metin.size() < 1024, metin);
    return 0;
  }

  // As a handler's result goes out, and as a host reads it back.
  std::string yazi;
  const sdk::Sorun s = sdk::json::degerYaz(yazi, nlohmann::json(k));
  GEREK_AYRINTI(!s, s.Error());
  const auto [geri, err2] = sdk::ic::tipliMetinOku<tip::Kok>(yazi, "result");
  GEREK_AYRINTI(!err2, err2.Error());
  GEREK_AYRINTI(geri == k, yazi);
  return 0;
}
