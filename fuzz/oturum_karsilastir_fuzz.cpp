// The comparison of two sessions, as a replay makes it, on arbitrary sessions: the
// input up to its first NUL byte is the recording, the rest the new run (a NUL
// never appears in a session file, whose lines are JSON). Each that reads is also
// compared with itself.
//
// A session compared with itself differs only by its replies that answer no request
// of the host, or answer one twice: the new run's stray replies are reported
// whatever the recording holds. Everything else compares equal to itself.
#include <cstdint>

#include "ortak.h"
#include "zelmun/sdk/oturum.h"

namespace sdk = zelmun::sdk;

namespace {

sdk::OynatmaSecenekleri secenekler() {
  sdk::OynatmaSecenekleri s;
  s.Stderr = true;
  s.Yoksay = {"/zaman", "/liste/*/id", "/a~1b/~0"};
  return s;
}

void okunur(const std::vector<sdk::Fark>& farklar) {
  for (const sdk::Fark& f : farklar) {
    GEREK(!f.Konu.empty());
    GEREK(f.Metin().starts_with(f.Konu + "\n"));
  }
}

void kendisiyle(const sdk::Oturum& o) {
  const std::vector<sdk::Fark> farklar = sdk::OturumKarsilastir(o, o, secenekler());
  okunur(farklar);
  for (const sdk::Fark& f : farklar) GEREK_AYRINTI(f.Konu.starts_with("id ") && f.Konu.ends_with(" icin yanit: konagin boyle bir istegi yoktu ya da yanit iki kez geldi") && f.Tutanak == "(yok)", f.Metin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);
  const std::size_t ayrac = girdi.find('\0');
  const std::string_view kayitliMetin = girdi.substr(0, ayrac);
  const std::string_view yeniMetin = ayrac == std::string_view::npos ? std::string_view() : girdi.substr(ayrac + 1);

  const auto [kayitli, err1] = sdk::OturumOku(kayitliMetin);
  const auto [yeni, err2] = sdk::OturumOku(yeniMetin);
  if (!err1) kendisiyle(kayitli);
  if (!err2) kendisiyle(yeni);
  if (!err1 && !err2) okunur(sdk::OturumKarsilastir(kayitli, yeni, secenekler()));
  return 0;
}
