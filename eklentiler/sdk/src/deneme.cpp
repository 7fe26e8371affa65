// The test harness: a plugin object run in process, its host played over memory.
#include "zelmun/sdk/deneme.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "bellek_boru.h"
#include "cerceve_ic.h"
#include "eklenti_ic.h"
#include "json.h"
#include "kilit.h"
#include "metinler.h"
#include "sure.h"

namespace zelmun::sdk {
namespace {

using Saat = std::chrono::steady_clock;

// True when `ham` is one JSON value, white space around it allowed, that the
// plugin's reader takes as "params": anything else would make the frame bad and
// end the plugin's run.
bool tekDeger(std::string_view ham) noexcept {
  const char* son = ham.data() + ham.size();
  const char* p = json::degerAtla(ham.data(), son, MaksJsonDerinlik - 1);
  if (!p) return false;
  while (p != son && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  return p == son;
}

// A text member of a decoded object; empty when missing or of another kind.
std::string metinUye(const nlohmann::json& j, const char* ad) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t sayiUye(const nlohmann::json& j, const char* ad) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

}  // namespace

struct ZELMUN_SDK_GIZLI Deneme::Ic {
  Ic(std::shared_ptr<Eklenti> e, DenemeSecenekleri s)
      : eklenti(std::move(e)), cagriSuresi(s.CagriSuresi), onaySuresi(s.OnaySuresi), onay(std::move(s.Onay)) {}

  void calis();
  void dagit();
  void yanitTeslim(Mesaj m);
  void istekYanitla(const Mesaj& m);
  void parcaKaydet(const HamJSON& params);
  void gunlukEkle(std::string_view satir);
  Sorun gonder(std::string_view id, std::string_view islem, std::string_view params);
  Sorun bildir(std::string_view islem, std::string_view params);
  Sonuclu<HamJSON> cagir(std::string_view islem, std::string_view params, std::chrono::nanoseconds sure);

  const std::shared_ptr<Eklenti> eklenti;
  const std::chrono::nanoseconds cagriSuresi;
  const std::chrono::nanoseconds onaySuresi;
  BellekBoru girdi;  // the plugin's input: the harness writes, the reader loop reads
  BellekBoru cikti;  // the plugin's output: the plugin writes, `dagit` reads

  Kilit mu;
  std::condition_variable cv;  // a reply arrived, or the run ended
  std::int64_t sonrakiId GUARDED_BY(mu) = 0;
  // The calls waiting, by id text; the reply once it came.
  std::map<std::string, std::optional<Mesaj>, std::less<>> bekleyen GUARDED_BY(mu);
  OnayCevabi onay GUARDED_BY(mu);
  std::vector<std::string> onayTurleri GUARDED_BY(mu);
  std::map<std::string, std::vector<GelenParca>, std::less<>> parcalar GUARDED_BY(mu);
  std::vector<std::string> gunluk GUARDED_BY(mu);
  Sorun calistirSonucu GUARDED_BY(mu);  // what Calistir returned
  bool bitti GUARDED_BY(mu) = false;    // no reply can come any more
  Sorun bitisSorunu GUARDED_BY(mu);     // why, for the calls

  // Touched only by the constructor and by Kapat, which never run beside each other.
  std::thread calistiran;
  std::thread dagitici;
  bool kapandi = false;
  std::optional<DenemeAyari> ayar;
};

void Deneme::Ic::calis() {
  Sorun s = eklenti->Calistir(girdi, cikti);
  {
    KilitTut lk(mu);
    calistirSonucu = std::move(s);
  }
  // After the result is stored: the dispatcher reads the end of the output only
  // once the plugin can write nothing more, and hands the result to the calls.
  cikti.Kapat();
}

void Deneme::Ic::dagit() {
  TamponluOkuyucu r(cikti);
  Mesaj m;
  Sorun hata;
  for (;;) {
    if (Sorun s = oku(r, m)) {
      hata = std::move(s);
      break;
    }
    if (m.Method.empty()) {
      if (!m.Id.empty()) yanitTeslim(std::move(m));
    } else if (!m.Id.empty()) {
      istekYanitla(m);
    } else if (m.Method == "zelmun/parca") {
      parcaKaydet(m.Params);
    }
  }
  {
    KilitTut lk(mu);
    bitti = true;
    // The clean end of the output means the run has ended; any other error is a
    // frame the harness could not read, and no reply is read after it either.
    bitisSorunu = hata == ErrGirdiSonu ? calistirSonucu : hata;
  }
  cv.notify_all();
}

void Deneme::Ic::yanitTeslim(Mesaj m) {
  {
    KilitTut lk(mu);
    auto it = bekleyen.find(m.Id);
    if (it == bekleyen.end() || it->second) return;  // the call gave up, or a repeat
    it->second = std::move(m);
  }
  cv.notify_all();
}

void Deneme::Ic::istekYanitla(const Mesaj& m) {
  Mesaj yanit;
  yanit.Id = m.Id;
  if (m.Method == "onay.iste") {
    const auto p = nlohmann::json::parse(m.Params, nullptr, false);
    std::string tur = p.is_object() ? metinUye(p, "tur") : std::string();
    OnayCevabi cevap = OnayCevabi::Cevapsiz();
    {
      KilitTut lk(mu);
      onayTurleri.push_back(std::move(tur));
      cevap = onay;
    }
    switch (cevap.Turu()) {
      case OnayCevabi::Tur::Evet: yanit.Result = R"({"izin":true})"; break;
      case OnayCevabi::Tur::Hayir: yanit.Result = R"({"izin":false})"; break;
      case OnayCevabi::Tur::Hata: yanit.Error = std::make_shared<const Hata>(cevap.Hatasi()); break;
      case OnayCevabi::Tur::Cevapsiz: return;
    }
  } else {
    yanit.Error = std::make_shared<const Hata>(KodIslemYok, islemYokMetni);
  }
  auto [c, s] = cerceve(yanit);
  // A plugin whose input is closed reads no answer any more: nothing to do then.
  if (!s) (void)girdi.Yaz(c.bayt());
}

void Deneme::Ic::parcaKaydet(const HamJSON& params) {
  const auto p = nlohmann::json::parse(params, nullptr, false);
  if (!p.is_object()) return;
  GelenParca parca{sayiUye(p, "sira"), sayiUye(p, "toplam"), metinUye(p, "veri")};
  std::string akis = metinUye(p, "id");
  KilitTut lk(mu);
  parcalar[std::move(akis)].push_back(std::move(parca));
}

void Deneme::Ic::gunlukEkle(std::string_view satir) {
  if (!satir.empty() && satir.back() == '\n') satir.remove_suffix(1);
  std::string kopya(satir);
  KilitTut lk(mu);
  gunluk.push_back(std::move(kopya));
}

Sorun Deneme::Ic::gonder(std::string_view id, std::string_view islem, std::string_view params) {
  if (!params.empty() && !tekDeger(params)) return ErrCerceve;
  // Written by hand rather than through the message writer, which would compact
  // the params: the plugin must get them exactly as the test wrote them.
  std::string t = cerceveTamponu();
  t += jsonrpcBasi;
  if (!id.empty()) {
    t += R"(,"id":)";
    t += id;
  }
  t += R"(,"method":)";
  json::dizgiYaz(t, islem);
  if (!params.empty()) {
    t += R"(,"params":)";
    t += params;
  }
  t += '}';
  auto [c, s] = cercevele(std::move(t));
  if (s) return s;
  return girdi.Yaz(c.bayt());
}

Sorun Deneme::Ic::bildir(std::string_view islem, std::string_view params) {
  {
    KilitTut lk(mu);
    if (bitti) return bitisSorunu;
  }
  return gonder({}, islem, params);
}

Sonuclu<HamJSON> Deneme::Ic::cagir(std::string_view islem, std::string_view params, std::chrono::nanoseconds sure) {
  const Saat::time_point son = Saat::now() + std::clamp(sure, std::chrono::nanoseconds::zero(), std::chrono::nanoseconds(enUzunSure));
  std::string id;
  {
    KilitTut lk(mu);
    if (bitti) return {{}, bitisSorunu};
    id = std::to_string(++sonrakiId);
    // Waiting before the request leaves, so a reply that comes at once finds it.
    bekleyen.emplace(id, std::nullopt);
  }
  if (Sorun s = gonder(id, islem, params)) {
    KilitTut lk(mu);
    bekleyen.erase(id);
    return {{}, s};
  }
  KilitTut lk(mu);
  const auto it = bekleyen.find(id);
  while (!it->second && !bitti) {
    if (lk.BekleKadar(cv, son) == std::cv_status::timeout) break;
  }
  std::optional<Mesaj> yanit = std::move(it->second);
  bekleyen.erase(it);
  if (!yanit) return {{}, bitti ? bitisSorunu : ErrZamanAsimi};
  if (yanit->Error) return {{}, Sorun(yanit->Error)};
  return {std::move(yanit->Result), {}};
}

Deneme::Deneme(std::shared_ptr<Eklenti> e, DenemeSecenekleri secenekler)
    : ic_(std::make_unique<Ic>(std::move(e), std::move(secenekler))) {
  Ic& ic = *ic_;
  ic.ayar.emplace(Eklenti::Ic::Of(*ic.eklenti), [p = &ic](std::string_view satir) { p->gunlukEkle(satir); },
                  ic.onaySuresi);

  // A thread that cannot be started ends the run before it began: every call
  // returns why, and Kapat returns it too.
  try {
    ic.dagitici = std::thread([&ic] { ic.dagit(); });
  } catch (const std::system_error& h) {
    KilitTut lk(ic.mu);
    ic.calistirSonucu = ic.bitisSorunu = sistemSorunu("is parcacigi baslatilamadi", h.code().value());
    ic.bitti = true;
    return;
  }
  try {
    ic.calistiran = std::thread([&ic] { ic.calis(); });
  } catch (const std::system_error& h) {
    {
      KilitTut lk(ic.mu);
      ic.calistirSonucu = sistemSorunu("is parcacigi baslatilamadi", h.code().value());
    }
    ic.cikti.Kapat();
  }
}

Deneme::~Deneme() { (void)Kapat(); }

Sonuclu<HamJSON> Deneme::Cagir(std::string_view islem, std::string_view params) {
  return ic_->cagir(islem, params, ic_->cagriSuresi);
}

Sonuclu<HamJSON> Deneme::Cagir(std::string_view islem, std::string_view params, std::chrono::nanoseconds sure) {
  return ic_->cagir(islem, params, sure);
}

Sorun Deneme::Bildir(std::string_view islem, std::string_view params) { return ic_->bildir(islem, params); }

Sorun Deneme::AyarGonder(std::string_view ayar) { return ic_->bildir("zelmun/ayar", ayar); }

void Deneme::OnayCevabiAyarla(OnayCevabi cevap) {
  KilitTut lk(ic_->mu);
  ic_->onay = std::move(cevap);
}

std::vector<std::string> Deneme::OnayTurleri() const {
  KilitTut lk(ic_->mu);
  return ic_->onayTurleri;
}

std::vector<GelenParca> Deneme::Parcalar(std::string_view akis) const {
  KilitTut lk(ic_->mu);
  const auto it = ic_->parcalar.find(akis);
  return it == ic_->parcalar.end() ? std::vector<GelenParca>() : it->second;
}

std::vector<std::string> Deneme::Gunluk() const {
  KilitTut lk(ic_->mu);
  return ic_->gunluk;
}

Sorun Deneme::Kapat() {
  Ic& ic = *ic_;
  if (!ic.kapandi) {
    ic.kapandi = true;
    ic.girdi.Kapat();
    if (ic.calistiran.joinable()) ic.calistiran.join();
    if (ic.dagitici.joinable()) ic.dagitici.join();
    ic.ayar.reset();  // every handler has ended
  }
  KilitTut lk(ic.mu);
  return ic.calistirSonucu;
}

}  // namespace zelmun::sdk
