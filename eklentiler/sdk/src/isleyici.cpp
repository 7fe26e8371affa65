// Running one handler: the call record, the reply, and the crash guard.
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

  try {
    Cagri c(e);
    c.Ayar = ayarOku();
    c.Veri = std::move(g.m.Params);
    Sonuc s = (*g.isl)(c);
    if (s.sorun()) {
      yanitla(g.m.Id, {}, std::make_shared<const Hata>(KodIslemHatasi, s.sorun().Error()));
    } else {
      yanitla(g.m.Id, s, nullptr);
    }
  } catch (...) {
    // The crash guard: whatever escaped becomes the reply, and the plugin goes on.
    try {
      yanitla(g.m.Id, {}, std::make_shared<const Hata>(KodIslemHatasi, Bicimle("islem cokustu: %v", firlatilanMetni())));
    } catch (...) {
      // Not even the crash reply could be made (out of memory): the reply is lost,
      // the task still ends.
    }
  }
}

}  // namespace zelmun::sdk
