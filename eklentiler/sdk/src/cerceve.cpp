// Frames: "Content-Length" header block, then exactly that many body bytes.
#include <charconv>
#include <cstring>
#include <memory>

#include "cerceve_ic.h"
#include "zelmun/sdk/cozucu.h"
#include "json.h"

namespace zelmun::sdk {
namespace {

// Each thread keeps the block of its last frame for the next. A large one is not
// kept: a 4 MiB reply must not hold 4 MiB in every thread that ever sent one.
thread_local std::string yedek;

}  // namespace

void bosalt(Mesaj& m) noexcept {
  for (std::string* s : {&m.JSONRPC, &m.Id, &m.Method, &m.Params, &m.Result}) {
    if (s->capacity() > yedekSiniri) {
      buyukBlokVer(std::move(*s));
      s->clear();
    } else {
      s->clear();
    }
  }
  m.Error.reset();
}

std::string cerceveTamponu() {
  std::string t = std::move(yedek);
  t.assign(HazirCerceve::baslikYeri, '\0');
  return t;
}

HazirCerceve::~HazirCerceve() {
  if (tampon.capacity() > yedekSiniri) {
    buyukBlokVer(std::move(tampon));
  } else if (tampon.capacity() > yedek.capacity()) {
    yedek = std::move(tampon);
  }
}

Sonuclu<HazirCerceve> cercevele(std::string tampon) {
  const std::size_t govde = tampon.size() - HazirCerceve::baslikYeri;
  if (govde > static_cast<std::size_t>(MaksMesaj)) return {{}, ErrCerceve};
  char baslik[maksBaslik];
  const auto n = static_cast<std::size_t>(baslikYaz(baslik, govde) - baslik);
  const std::size_t bas = HazirCerceve::baslikYeri - n;
  std::memcpy(tampon.data() + bas, baslik, n);
  return {HazirCerceve{std::move(tampon), bas}, {}};
}

Sonuclu<HazirCerceve> cerceve(const Mesaj& m) {
  std::string t = cerceveTamponu();
  if (Sorun s = json::mesajYaz(t, m)) return {{}, s};
  return cercevele(std::move(t));
}

Sorun oku(TamponluOkuyucu& r, Mesaj& m) {
  bosalt(m);
  // The header rules are the decoder's; this reads. A frame already whole in the
  // buffer, as small frames usually are, is decoded where it lies.
  CerceveCozucu c;
  for (;;) {
    const CerceveCozucu::Sonuc s = c.Coz(r.Tamponda());
    if (s.Hal == CerceveCozucu::Hal::Bozuk) return s.Sorun;
    if (s.Hal == CerceveCozucu::Hal::Tam) {
      (void)r.Tampondan(s.Kullanilan);  // the view stays valid until the next call on r
      return json::mesajOku(s.Govde, m);
    }
    (void)r.Tampondan(s.Kullanilan);
    if (c.GovdeBoyu() >= 0) break;
    // A header line not whole in the buffer: read to its LF, held to the line limit,
    // and decoded alone. One line buffer per reading thread, kept between frames.
    static thread_local std::string satir;
    satir.clear();
    if (Sorun e = r.SatirOku(satir, maksBaslikSatiri)) return e;
    const CerceveCozucu::Sonuc t = c.Coz(satir);
    if (t.Hal == CerceveCozucu::Hal::Bozuk) return t.Sorun;
    if (t.Hal == CerceveCozucu::Hal::Tam) return json::mesajOku(t.Govde, m);  // an empty body: not a message
    if (c.GovdeBoyu() >= 0) break;
  }

  const auto n = static_cast<std::size_t>(c.GovdeBoyu());
  if (const std::optional<std::string_view> hazir = r.Tampondan(n)) return json::mesajOku(*hazir, m);
  // Filled by one exact-count read, into a block an earlier large frame gave back
  // when there is one: its pages are in place, and within its old size nothing is
  // zero-filled first.
  std::string govde = buyukBlokAl(n);
  govde.resize(n);
  Sorun s = r.TamOku({govde.data(), n});
  if (!s) s = json::mesajOku(govde, m);
  buyukBlokVer(std::move(govde));
  return s;
}

Sonuclu<Mesaj> oku(TamponluOkuyucu& r) {
  Mesaj m;
  if (Sorun s = oku(r, m)) return {{}, s};
  return {std::move(m), {}};
}

}  // namespace zelmun::sdk
