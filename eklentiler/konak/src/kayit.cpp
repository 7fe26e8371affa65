// Recording a session (`Secenekler::kayit`): what the host's threads hand the session writer.
#include <string_view>

#include "konak_ic.h"
#include "zelmun/sdk/cozucu.h"
#include "zelmun/sdk/json.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::konak {
namespace {

// The host writes "jsonrpc", "id" and "method" first, so a built-in method's name
// stands near the start of its body: the frames of the handshake and the settings
// are found without reading any frame whole.
constexpr std::size_t bakilanBayt = 96;

// A hit is only a hint, since the quoted name could also stand in the params, so callers decode
// the message and compare its method. With id 7 the name starts at byte 33 of the body, and
// "zelmun/merhaba" with its quotes ends at 49, well within the 96.
bool yontemMi(std::string_view cerceve, std::string_view yontem) {
  sdk::CerceveCozucu c;
  const sdk::CerceveCozucu::Sonuc s = c.Coz(cerceve);
  return s.Hal == sdk::CerceveCozucu::Hal::Tam && s.Govde.substr(0, bakilanBayt).find(yontem) != std::string_view::npos;
}

// Missing params become null, and text that does not parse is kept as a string, so the event is
// written either way.
nlohmann::json deger(const sdk::HamJSON& ham) {
  if (ham.empty()) return nullptr;
  auto [j, err] = sdk::JsonOku(ham);
  return err ? nlohmann::json(ham) : j;
}

}  // namespace

void Konak::Ic::kayitGiden(std::string_view c, GidenMesaj& gm) {
  secenek.Tutanak->Cerceve(true, c);
  if (!kayitDurumu.elsikisGoruldu.load(std::memory_order_relaxed) && yontemMi(c, "\"zelmun/merhaba\"")) {
    if (const sdk::Mesaj* m = gm.Al(); m && m->Method == "zelmun/merhaba" && !m->Id.empty()) {
      sdk::KilitTut lk(kayitDurumu.mu);
      kayitDurumu.elsikisId = m->Id;
      // Stored under the lock that guards the id: a reader that sees true and then takes the lock
      // finds this id, even with relaxed order.
      kayitDurumu.elsikisBekleniyor.store(true, std::memory_order_relaxed);
    }
  }
  if (yontemMi(c, "\"zelmun/ayar\"")) {
    if (const sdk::Mesaj* m = gm.Al(); m && m->Method == "zelmun/ayar") {
      secenek.Tutanak->Olay("ayar", {{"ayar", deger(m->Params)}});
    }
  }
}

void Konak::Ic::kayitGelen(const Gelen& g) {
  secenek.Tutanak->Cerceve(false, g.Bayt);
  // Frames with a method are passed over because the plugin numbers its own requests, and one
  // could carry the handshake's id.
  if (!kayitDurumu.elsikisBekleniyor.load(std::memory_order_relaxed) || !g.Mesaj.Method.empty()) return;
  {
    sdk::KilitTut lk(kayitDurumu.mu);
    if (g.Mesaj.Id != kayitDurumu.elsikisId) return;
    kayitDurumu.elsikisBekleniyor.store(false, std::memory_order_relaxed);
  }
  kayitDurumu.elsikisGoruldu.store(true, std::memory_order_relaxed);
  auto [t, err] = TanitimOku(g.Mesaj);
  nlohmann::json ek = {{"eklenti", t.Eklenti}, {"protokol", t.Protokol}};
  if (err) ek["hata"] = err.Error();
  secenek.Tutanak->Olay("elsikis", ek);
}

void Konak::Ic::kayitBasladi() {
  secenek.Tutanak->Olay("basladi", {{"komut", secenek.Komut}, {"pid", surec.pid}});
}

void Konak::Ic::kayitCikis(bool olduruldu) {
  // The exchange claims the single exit event, so two callers cannot both write it.
  if (kayitDurumu.cikisYazildi.exchange(true)) return;
  Cikis c;
  {
    sdk::KilitTut lk(surecMu);
    if (!olduruldu && !bitti) {
      // Still running: the claim is given back for a later call to use.
      kayitDurumu.cikisYazildi.store(false);
      return;
    }
    c = cikis;
  }
  nlohmann::json ek = {{"kod", c.Kod}, {"sinyal", c.Sinyal}};
  if (olduruldu) ek = {{"kod", -1}, {"sinyal", SIGKILL}, {"olduren", "konak"}};
  secenek.Tutanak->Olay("cikis", ek);
}

void kayitOnay(const std::shared_ptr<OnayKanali>& k, const OnayIstegi::Durum& d, std::string_view cevap) {
  std::shared_ptr<sdk::OturumYazici> y;
  {
    // The destructor clears `ic` under this lock, so it stays valid while read here. The copied
    // pointer keeps the writer alive for the event, written after unlocking.
    sdk::KilitTut lk(k->mu);
    if (k->ic) y = k->ic->secenek.Tutanak;
  }
  if (y) y->Olay("onay", {{"id", d.id}, {"tur", d.tur}, {"cevap", cevap}});
}

}  // namespace zelmun::konak
