// Running one handler: the call record, the reply, and the crash guard.
#include <optional>

#include "eklenti_ic.h"
#include "firlatilan.h"

namespace zelmun::sdk {

void Eklenti::Ic::calistirIsleyici(Eklenti& e, Gorev& g) {
  // The task holds its slot until this returns. The count falls just before that,
  // after the reply, as the task's last act; Calistir returns only once the group
  // has seen every task end, so no task outlives its run.
  struct Sayim {
    std::atomic<std::int64_t>& bekle;
    ~Sayim() { bekle.fetch_sub(1); }
  } sayim{bekle};

  // The request's params, which the handler may have kept in its result, are freed
  // with the call and the result.
  const bool buyuk = g.m.Params.capacity() > yedekSiniri;
  struct Buyuk {
    bool buyuk;
    ~Buyuk() {
      if (buyuk) buyukBlokBirakildi();
    }
  } buyukBirak{buyuk};

  // The reply is made under the crash guard and written after it, once: whatever
  // the handler or the output does, there is at most one write, so at most one reply.
  std::optional<HazirCerceve> yanit;
  try {
    Cagri c(e);
    c.Ayar = ayarOku();
    c.Veri = std::move(g.m.Params);
    Sonuc s = (*g.isl)(c);
    buyukBlokVer(std::move(c.Veri));  // the params' block, for the next large request
    if (s.Sorun()) {
      const Hata h(KodIslemHatasi, s.Sorun().Error());
      yanit = yanitHazirla(g.m.Id, {}, &h);
    } else {
      yanit = yanitHazirla(g.m.Id, s, nullptr);
      // The text a JsonYazici wrote is in the reply now: its block goes to the next
      // large request as well. `s` is this function's own object, so its text may
      // be taken through the const view the public type gives.
      buyukBlokVer(std::move(const_cast<std::string&>(s.HamMetin())));
    }
  } catch (...) {
    // The crash guard: whatever escaped becomes the reply, and the plugin goes on.
    try {
      const Hata h(KodIslemHatasi, Bicimle("islem cokustu: %v", firlatilanMetni()));
      yanit = yanitHazirla(g.m.Id, {}, &h);
    } catch (...) {
      // Not even the crash reply could be made (out of memory): the reply is lost,
      // the task still ends.
    }
  }
  if (!yanit) return;
  try {
    (void)yazBayt(yanit->bayt());  // a reply that cannot be written is lost
  } catch (...) {
    // An output of the program's own threw, before or after writing part or all of
    // the frame. Nothing more is written for this request: a second frame could
    // only be a second reply.
  }
}

}  // namespace zelmun::sdk
