// A recorded session replayed against a plugin object in process.
#include <system_error>
#include <thread>

#include "bellek_boru.h"
#include "cerceve_ic.h"
#include "eklenti_ic.h"
#include "kilit.h"
#include "zelmun/sdk/deneme.h"

namespace zelmun::sdk {
namespace {

// The plugin's output: the library writes one whole frame per call, which goes
// straight to the replay.
class Ciktisi final : public Cikti {
 public:
  explicit Ciktisi(OturumOynatici& o) : o_(o) {}
  Sorun Yaz(std::string_view bayt) override {
    o_.Gelen(bayt);
    return {};
  }

 private:
  OturumOynatici& o_;
};

class Kanal final : public OynatmaKanali {
 public:
  explicit Kanal(BellekBoru& g) : g_(g) {}
  Sorun Gonder(std::string_view cerceve) override { return g_.Yaz(cerceve); }
  void GirdiyiKapat() override { g_.Kapat(); }
  std::optional<OturumOlayi> Cikis(std::chrono::steady_clock::time_point) override { return std::nullopt; }

 private:
  BellekBoru& g_;
};

}  // namespace

OynatmaSonucu Deneme::Oynat(std::shared_ptr<Eklenti> e, const Oturum& kayit, const OynatmaSecenekleri& s,
                            const DenemeSecenekleri& d) {
  OturumOynatici oynatici(kayit, s);
  BellekBoru girdi;
  Ciktisi cikti(oynatici);
  Kanal kanal(girdi);
  const DenemeAyari ayar(Eklenti::Ic::Of(*e), [&oynatici](std::string_view satir) { oynatici.Stderr(satir); },
                         d.OnaySuresi);
  std::thread calistiran;
  try {
    calistiran = std::thread([&] { oynatici.CiktiBitti(e->Calistir(girdi, cikti)); });
  } catch (const std::system_error& h) {
    oynatici.CiktiBitti(sistemSorunu("is parcacigi baslatilamadi", h.code().value()));
  }
  OynatmaSonucu r = oynatici.Calistir(kanal);
  // Closed by the replay already; again for a replay that ended on its own error.
  girdi.Kapat();
  if (calistiran.joinable()) calistiran.join();
  return r;
}

Sonuclu<OynatmaSonucu> Deneme::Oynat(std::shared_ptr<Eklenti> e, const std::string& dosya,
                                     const OynatmaSecenekleri& s, const DenemeSecenekleri& d) {
  auto [kayit, err] = OturumDosyasiOku(dosya);
  if (err) return {{}, err};
  return {Oynat(std::move(e), kayit, s, d), {}};
}

}  // namespace zelmun::sdk
