// The diagnostic log: lines on standard error within a budget for the plugin's life.
#include <unistd.h>

#include <cerrno>

#include "eklenti_ic.h"

namespace zelmun::sdk {
namespace {

constexpr std::string_view butceNotu = "sdk: gunluk butcesi asildi, sonraki satirlar yazilmayacak\n";

}  // namespace

void stderrYaz(std::string_view s) noexcept {
  while (!s.empty()) {
    const ssize_t n = ::write(2, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Eklenti::Ic::gunlukYaz(std::string_view bicim, std::span<const BicimArg> args) {
  KilitTut lk(gunlukMu);
  if (gunlukAsildi) return;  // past the budget: nothing is formatted
  std::string satir;
  BicimleEkle(satir, bicim, args);
  satir.push_back('\n');
  const auto n = static_cast<std::int64_t>(satir.size());
  std::string_view yazilacak = satir;
  if (gunlukKullanilan + n <= gunlukButcesi) {
    gunlukKullanilan += n;
  } else {
    gunlukAsildi = true;
    yazilacak = butceNotu;
  }
  if (gunlukHedefi) {
    gunlukHedefi(yazilacak);
  } else {
    stderrYaz(yazilacak);
  }
}

}  // namespace zelmun::sdk
