// What the fuzz targets share: property checks, a memory sink, and reading a whole stream of frames.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cerceve_ic.h"
#include "json.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::sdk::fuzz {

// libFuzzer's -close_fd_mask=2 sends fd 2 to /dev/null once it has started, which
// keeps the plugin's diagnostic lines out of the log. A copy of fd 2 taken before
// that still reaches the terminal, so a failed check can say what failed.
inline const int raporFd = ::dup(2);

[[noreturn]] inline void bozuldu(const char* dosya, int satir, const char* kosul, std::string_view ayrinti) {
  std::string metin = std::string("fuzz: ") + dosya + ":" + std::to_string(satir) + ": gerek yerine gelmedi: " +
                      kosul;
  if (!ayrinti.empty()) metin.append(" (").append(ayrinti).append(")");
  metin.push_back('\n');
  const int fd = raporFd >= 0 ? raporFd : 2;
  (void)!::write(fd, metin.data(), metin.size());
  std::abort();  // libFuzzer keeps the input that got here
}

}  // namespace zelmun::sdk::fuzz

// A property of the code under test; a macro so the report names the line.
#define GEREK(kosul)                                                                        \
  do {                                                                                      \
    if (!(kosul)) ::zelmun::sdk::fuzz::bozuldu(__FILE__, __LINE__, #kosul, {});             \
  } while (false)
#define GEREK_AYRINTI(kosul, ayrinti)                                                       \
  do {                                                                                      \
    if (!(kosul)) ::zelmun::sdk::fuzz::bozuldu(__FILE__, __LINE__, #kosul, (ayrinti));      \
  } while (false)

namespace zelmun::sdk::fuzz {

/// A sink that keeps every frame it gets; any thread may write.
class BellekCikti final : public Cikti {
 public:
  Sorun Yaz(std::string_view bayt) override {
    std::lock_guard lk(mu_);
    metin_.append(bayt);
    return {};
  }
  std::string metin() const {
    std::lock_guard lk(mu_);
    return metin_;
  }

 private:
  mutable std::mutex mu_;
  std::string metin_;  // guarded by mu_
};

/// Every message of a byte stream, read with `oku` until it fails, and the error
/// that ended it.
struct AkisOkumasi {
  std::vector<Mesaj> mesajlar;
  Sorun son;
};

inline AkisOkumasi hepsiniOku(std::string bayt, std::size_t parcaBoyu = 0,
                         std::size_t tampon = TamponluOkuyucu::VarsayilanBoyut) {
  BellekGirdi g(std::move(bayt), parcaBoyu);
  TamponluOkuyucu r(g, tampon);
  AkisOkumasi o;
  for (;;) {
    auto [m, s] = oku(r);
    if (s) {
      o.son = s;
      return o;
    }
    o.mesajlar.push_back(std::move(m));
  }
}

/// Raw text as the library writes it: compacted, with the host-facing escapes. The
/// text must be one JSON value; empty stays empty.
inline std::string sikistir(std::string_view ham) {
  std::string c;
  if (ham.empty()) return c;
  const Sorun s = json::hamYaz(c, ham);
  GEREK_AYRINTI(!s, ham);
  return c;
}

inline bool ayniHata(const std::shared_ptr<const Hata>& a, const std::shared_ptr<const Hata>& b) {
  if (!a || !b) return !a && !b;
  return a->Kod == b->Kod && a->Mesaj == b->Mesaj;
}

inline bool ayniMesaj(const Mesaj& a, const Mesaj& b) {
  return a.JSONRPC == b.JSONRPC && a.Id == b.Id && a.Method == b.Method && a.Params == b.Params &&
         a.Result == b.Result && ayniHata(a.Error, b.Error);
}

/// Length of the valid UTF-8 sequence at the start of `s`, or 0. Written apart from
/// the library's own check, so the two can be held against each other.
inline std::size_t utf8Sira(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])); };
  const unsigned c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned kod;
  if (c >= 0xC0 && c < 0xE0) {
    n = 2;
    kod = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    kod = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF8) {
    n = 4;
    kod = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    kod = (kod << 6) | (b(i) & 0x3F);
  }
  static constexpr unsigned enAz[] = {0, 0, 0x80, 0x800, 0x10000};
  if (kod < enAz[n] || kod > 0x10FFFF || (kod >= 0xD800 && kod <= 0xDFFF)) return 0;
  return n;
}

inline bool utf8Gecerli(std::string_view s) noexcept {
  while (!s.empty()) {
    const std::size_t n = utf8Sira(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

/// `s` with each byte that is not part of valid UTF-8 replaced by U+FFFD.
inline std::string utf8Duzelt(std::string_view s) {
  std::string d;
  while (!s.empty()) {
    std::size_t n = utf8Sira(s);
    if (n == 0) {
      d.append("\xEF\xBF\xBD");
      n = 1;
    } else {
      d.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return d;
}

}  // namespace zelmun::sdk::fuzz
