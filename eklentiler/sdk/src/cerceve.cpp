// Frames: "Content-Length" header block, then exactly that many body bytes.
#include <charconv>
#include <cstring>
#include <memory>

#include "cerceve_ic.h"
#include "json.h"

namespace zelmun::sdk {
namespace {

// Length of the white space character (as Unicode defines it) that starts at p,
// or 0.
std::size_t boslukBasta(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0)) {
    return 2;
  }
  if (s.size() >= 3) {
    const auto d = static_cast<unsigned char>(s[1]);
    const auto e = static_cast<unsigned char>(s[2]);
    if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;                       // U+1680
    if (c == 0xE2 && d == 0x80 && ((e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF)) {
      return 3;                                                                // U+2000..200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;                       // U+205F
    if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;                       // U+3000
  }
  return 0;
}

std::string_view kirp(std::string_view s) noexcept {
  // The usual case, a printable ASCII byte at each end, has nothing to trim.
  auto duz = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F; };
  if (!s.empty() && duz(s.front()) && duz(s.back())) return s;
  while (std::size_t n = boslukBasta(s)) s.remove_prefix(n);
  for (bool devam = true; devam && !s.empty();) {
    devam = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (boslukBasta(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        devam = true;
        break;
      }
    }
  }
  return s;
}

bool adEsit(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Each thread keeps the block of its last frame for the next. A large one is not
// kept: a 4 MiB reply must not hold 4 MiB in every thread that ever sent one.
thread_local std::string yedek;

// Empties a message for the next frame, keeping the room of its strings unless it
// is large.
void bosalt(Mesaj& m) noexcept {
  for (std::string* s : {&m.JSONRPC, &m.Id, &m.Method, &m.Params, &m.Result}) {
    if (s->capacity() > yedekSiniri) {
      std::string().swap(*s);
      buyukBlokBirakildi();
    } else {
      s->clear();
    }
  }
  m.Error.reset();
}

}  // namespace

std::string cerceveTamponu() {
  std::string t = std::move(yedek);
  t.assign(Cerceve::baslikYeri, '\0');
  return t;
}

Cerceve::~Cerceve() {
  if (tampon.capacity() > yedekSiniri) {
    std::string().swap(tampon);
    buyukBlokBirakildi();
  } else if (tampon.capacity() > yedek.capacity()) {
    yedek = std::move(tampon);
  }
}

Sonuclu<Cerceve> cercevele(std::string tampon) {
  const std::size_t govde = tampon.size() - Cerceve::baslikYeri;
  if (govde > static_cast<std::size_t>(MaksMesaj)) return {{}, ErrCerceve};
  char baslik[maksBaslik];
  const auto n = static_cast<std::size_t>(baslikYaz(baslik, govde) - baslik);
  const std::size_t bas = Cerceve::baslikYeri - n;
  std::memcpy(tampon.data() + bas, baslik, n);
  return {Cerceve{std::move(tampon), bas}, {}};
}

Sonuclu<Cerceve> cerceve(const Mesaj& m) {
  std::string t = cerceveTamponu();
  if (Sorun s = json::mesajYaz(t, m)) return {{}, s};
  return cercevele(std::move(t));
}

Sorun oku(TamponluOkuyucu& r, Mesaj& m) {
  bosalt(m);
  // The usual frame, the header exactly as this library writes it and the body
  // behind it, often arrives whole: then it is read where it lies. Anything else
  // takes the general path below, which reads the same frame the same way.
  // Fixed-size compares, which the compiler turns into a few loads instead of calls.
  const std::string_view t = r.Tamponda();
  if (t.size() > baslikAdi.size() && std::memcmp(t.data(), baslikAdi.data(), baslikAdi.size()) == 0) {
    std::uint64_t n = 0;
    if (const char* son = uzunlukOku(t.data() + baslikAdi.size(), t.data() + t.size(), n)) {
      const auto baslik = static_cast<std::size_t>(son - t.data()) + baslikBitisi.size();
      if (n <= static_cast<std::uint64_t>(MaksMesaj) && baslik - 2 <= maksBaslikSatiri && t.size() >= baslik &&
          std::memcmp(t.data() + baslik - 4, baslikBitisi.data(), baslikBitisi.size()) == 0 && t.size() - baslik >= n) {
        r.Tampondan(baslik);
        return json::mesajOku(*r.Tampondan(static_cast<std::size_t>(n)), m);
      }
    }
  }

  std::int64_t uzunluk = -1;
  // One line buffer per reading thread, kept between frames: a header line is
  // longer than the short-string buffer, so a fresh string would cost an
  // allocation per frame.
  static thread_local std::string satir;
  for (;;) {
    satir.clear();
    if (Sorun s = r.SatirOku(satir, maksBaslikSatiri)) return s;
    std::string_view v = satir;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
    if (v.empty()) break;
    const std::size_t iki = v.find(':');
    if (iki == std::string_view::npos) continue;
    if (!adEsit(kirp(v.substr(0, iki)), "content-length")) continue;
    // A bad length fails at once, even if a later line would be valid.
    const std::string_view deger = kirp(v.substr(iki + 1));
    std::uint64_t n = 0;
    const char* son = uzunlukOku(deger.data(), deger.data() + deger.size(), n);
    if (!son || son != deger.data() + deger.size() || n > static_cast<std::uint64_t>(INT64_MAX)) return ErrCerceve;
    uzunluk = static_cast<std::int64_t>(n);
  }
  // Unset is -1, so one unsigned comparison rejects it along with lengths too large.
  if (static_cast<std::uint64_t>(uzunluk) > static_cast<std::uint64_t>(MaksMesaj)) return ErrCerceve;

  const auto n = static_cast<std::size_t>(uzunluk);
  if (const std::optional<std::string_view> hazir = r.Tampondan(n)) {
    // Small frames have usually arrived whole with their header: read in place.
    return json::mesajOku(*hazir, m);
  }
  // Allocated once at the announced length and filled by one exact-count read; not
  // zero-filled first, since every byte is overwritten or the frame is dropped
  // (new[]: libc++ 14 has no make_unique_for_overwrite).
  std::unique_ptr<char[]> govde(new char[n]);
  Sorun s = r.TamOku({govde.get(), n});
  if (!s) s = json::mesajOku({govde.get(), n}, m);
  govde.reset();
  if (n > yedekSiniri) buyukBlokBirakildi();
  return s;
}

Sonuclu<Mesaj> oku(TamponluOkuyucu& r) {
  Mesaj m;
  if (Sorun s = oku(r, m)) return {{}, s};
  return {std::move(m), {}};
}

}  // namespace zelmun::sdk
