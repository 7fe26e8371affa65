// The inspector's state: frames, replies matched to requests, calls, approvals, chunks, the log and the end.
#include "web/gozlem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/cozucu.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::dene::web {

namespace {

// Holds what the inspector's pages show and turns each change into a numbered JSON event.
// Callbacks and page requests update the tables under `mu_`, and `olay` queues the event and wakes
// the waiting pages. A page first takes the whole state from `Durum`, then asks `OlayBekle` for
// what follows its "son" number. Frames are the main source: `cerceve` pairs replies with
// requests, which feeds latencies, pings and the call list. `Tik` has to be called regularly,
// since it ends overdue calls and approvals and sends the latency table. The lower-case members
// expect `mu_` to be held.
double ms(Saat::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::int64_t duvarMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t simdiMs() { return duvarMs(std::chrono::system_clock::now()); }

// Invalid UTF-8 is replaced instead of throwing: the plugin's text may hold any bytes, and `kes`
// can cut through a character.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }


std::string kes(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

const char* parcaSorunu(konak::ParcaDurumu d) {
  switch (d) {
    case konak::ParcaDurumu::ParcaDegil: return "params that are not a chunk";
    case konak::ParcaDurumu::Tekrar: return "a position that had arrived already";
    case konak::ParcaDurumu::AralikDisi: return "a position outside the stream's total";
    case konak::ParcaDurumu::ToplamFarkli: return "another total than the stream's first chunk named";
    case konak::ParcaDurumu::AkisSiniri: return "too many streams open at once";
    case konak::ParcaDurumu::IleriSiniri: return "too many chunks ahead of a missing position";
    case konak::ParcaDurumu::BaytSiniri: return "too much chunk text held";
    default: return "";
  }
}

}  // namespace

// Events are stored as finished text, so one serialisation serves every page. The caller holds
// `mu_`, which keeps the numbers in the same order as the changes.
void Gozlem::olay(Json j) {
  std::string metin = dump(j);
  olayBayti_ += metin.size();
  olaylar_.emplace_back(++sonOlay_, std::move(metin));
  // The byte limit spares the newest event: one that is larger than the limit by itself stays, or
  // no page could receive it.
  while (olaylar_.size() > s_.olay || (olayBayti_ > s_.olayBayti && olaylar_.size() > 1)) {
    olayBayti_ -= olaylar_.front().second.size();
    olaylar_.pop_front();
  }
  cv_.notify_all();
}

// The pointer leads into `gecmis_` and is good only while `mu_` is held and the list unchanged.
// Null means the entry has already dropped out of the bounded history.
Json* Gozlem::gecmiste(std::uint64_t no) {
  for (auto& c : gecmis_) {
    if (c["no"].get<std::uint64_t>() == no) return &c;
  }
  return nullptr;
}

void Gozlem::cagriBitti(const Cagri_& c, const Json& ozet) {
  Json* j = gecmiste(c.no);
  if (j == nullptr) return;
  // The summary's fields are laid over the entry: "durum" is replaced, while "yanit" and "sure"
  // are added where given.
  for (auto it = ozet.begin(); it != ozet.end(); ++it) (*j)[it.key()] = it.value();
  olay({{"tur", "cagri"}, {"cagri", *j}});
}

void Gozlem::gecikme(const std::string& method, double sure, std::uint64_t istekNo, std::int64_t duvarMs) {
  auto it = gecikmeler_.find(method);
  if (it == gecikmeler_.end()) {
    // At the limit a method not seen before is left out of the table and the points, while those
    // already in it go on being measured.
    if (gecikmeler_.size() >= s_.gecikmeYontemi) return;
    it = gecikmeler_.emplace(method, Gecikme{}).first;
  }
  Gecikme& g = it->second;
  ++g.sayi;
  g.son.push_back(sure);
  // Only the newest samples are kept for the percentiles; the count and the slowest time cover the
  // whole run.
  if (g.son.size() > s_.gecikmeOrnegi) g.son.pop_front();
  // On a tie the later request is linked. Equality also lets a first sample of 0 ms record its
  // frame.
  if (sure >= g.enYavas) {
    g.enYavas = sure;
    g.enYavasCerceve = istekNo;
  }
  noktalar_.push_back({{"an", duvarMs}, {"ms", sure}, {"ping", method == "zelmun/ping"}});
  if (noktalar_.size() > s_.nokta) noktalar_.pop_front();
  // Counts the points at the end of `noktalar_` that `Tik` has not sent yet. The cap follows old
  // points dropping out; without it `Tik` would step back past the beginning.
  yeniNokta_ = std::min(yeniNokta_ + 1, noktalar_.size());
  gecikmeDegisti_ = true;
}

Json Gozlem::gecikmeJson() const {
  Json yontemler = Json::array();
  std::vector<double> v;
  for (const auto& [method, g] : gecikmeler_) {
    v.assign(g.son.begin(), g.son.end());
    std::sort(v.begin(), v.end());
    // Nearest rank: the smallest value with at least p of the values at or below it.
    const auto yuzdelik = [&v](double p) {
      // For 5 samples p50 gives ceil(2.5) = 3, the third smallest, at index 2. For 50 samples p99
      // gives ceil(49.5) = 50, the largest. An entry is created together with its first sample, so
      // `v` has a value to pick.
      const auto sira = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
      return v[std::max<std::size_t>(sira, 1) - 1];
    };
    yontemler.push_back({{"method", method},
                         {"sayi", g.sayi},
                         {"ornek", v.size()},
                         {"p50", yuzdelik(0.5)},
                         {"p99", yuzdelik(0.99)},
                         {"enYavas", g.enYavas},
                         {"enYavasCerceve", g.enYavasCerceve}});
  }
  return {{"yontemler", std::move(yontemler)}, {"ornek", s_.gecikmeOrnegi}};
}

void Gozlem::yanit(const sdk::Mesaj& m, Json& cerceve, Saat::time_point an, std::int64_t duvarMs) {
  const auto it = giden_.find(m.Id);
  // Without a tracked request there is nothing to measure, for example when the table was full as
  // the request went by. The frame is then listed without "istek" and "sure".
  if (it == giden_.end()) return;
  const double sure = ms(an - it->second.an);
  // Written into the frame's own JSON, which `cerceve` sends and stores only after this method
  // returns.
  cerceve["istek"] = it->second.no;
  cerceve["sure"] = sure;
  gecikme(it->second.method, sure, it->second.no, duvarMs);
  giden_.erase(it);
  // A ping counts in the latencies above but stays out of the call list. Its id is cleared so that
  // it is matched once.
  if (m.Id == pingId_) {
    pingMs_ = sure;
    pingId_.clear();
    olay({{"tur", "ping"}, {"ms", sure}});
    return;
  }
  Json ozet = {{"durum", m.Error ? "hata" : "tamam"}, {"sure", sure}};
  if (m.Error) {
    ozet["yanit"] = "error " + std::to_string(m.Error->Kod) + ": " + m.Error->Mesaj;
  } else {
    ozet["yanit"] = kes(m.Result, s_.akisMetni);
  }
  const auto c = cagrilar_.find(m.Id);
  // Replies that no call will claim, such as those to a repeat's many calls, land here as well,
  // hence the limit of 64.
  if (c == cagrilar_.end()) {
    // Perhaps a call of the page whose sender has not yet said so.
    erken_[m.Id] = std::move(ozet);
    while (erken_.size() > 64) erken_.erase(erken_.begin());
    return;
  }
  cagriBitti(c->second, ozet);
  cagrilar_.erase(c);
}

void Gozlem::Cerceve(konak::Yon yon, std::string_view c, const sdk::Mesaj* m) {
  // The time is taken before the lock, so waiting for `mu_` does not lengthen the measured
  // latency.
  const auto an = Saat::now();
  sdk::KilitTut lk(mu_);
  cerceve(yon, c, m, an, simdiMs());
}

// Takes the times from the caller, so durations follow the `an` values handed in and not the
// moment of the call.
void Gozlem::Cerceve(konak::Yon yon, std::string_view c, const sdk::Mesaj* m, Saat::time_point an,
                     std::int64_t duvarMs) {
  sdk::KilitTut lk(mu_);
  cerceve(yon, c, m, an, duvarMs);
}

void Gozlem::cerceve(konak::Yon yon, std::string_view cerceve, const sdk::Mesaj* m, Saat::time_point an,
                     std::int64_t duvarMs) {
  const std::uint64_t no = ++sonCerceve_;
  // Just the first part of a long frame is kept, and the byte budget counts that part. "bayt"
  // still gives the full size, and "kesik" marks the cut.
  const std::string kept = kes(cerceve, s_.cerceveKesimi);
  Json j = {{"no", no},
            {"yon", yon == konak::Yon::Giden ? "giden" : "gelen"},
            {"an", duvarMs},
            {"bayt", cerceve.size()},
            {"ham", Base64(kept)}};
  if (kept.size() < cerceve.size()) j["kesik"] = true;
  // A frame that came without a parsed message is listed too, as "bozuk", and takes no part in the
  // matching.
  if (!m) {
    j["tur"] = "bozuk";
  } else {
    if (!m->Method.empty()) j["method"] = m->Method;
    if (!m->Id.empty()) j["id"] = m->Id;
    // The kind follows from two fields: a method with an id is a request, a method alone is a
    // notification, and no method at all is a reply or an error.
    if (!m->Method.empty()) {
      j["tur"] = m->Id.empty() ? "bildirim" : "istek";
      if (!m->Id.empty()) {
        // One table for each direction, because both sides pick their own ids and the same id may
        // be pending in both.
        auto& tablo = yon == konak::Yon::Giden ? giden_ : gelen_;
        // When the table is full the request goes untracked and its reply gets no duration. An id
        // used again replaces the older entry.
        if (tablo.size() < s_.izlenen) tablo.insert_or_assign(m->Id, Bekleyen{no, an, m->Method});
      }
    } else {
      j["tur"] = m->Error ? "hata" : "yanit";
      if (yon == konak::Yon::Gelen) {
        yanit(*m, j, an, duvarMs);
      } else if (const auto it = gelen_.find(m->Id); it != gelen_.end()) {
        j["istek"] = it->second.no;
        j["sure"] = ms(an - it->second.an);
        gelen_.erase(it);
      }
    }
  }
  cerceveBayti_ += kept.size();
  // Sent after the matching, so the event carries the duration, and before `j` is moved into the
  // window.
  olay({{"tur", "cerceve"}, {"cerceve", j}});
  cerceveler_.push_back({no, std::move(j), kept.size()});
  // The newest frame survives the byte limit. Dropped frames are counted so that `Durum` can tell
  // how many are gone.
  while (cerceveler_.size() > s_.cerceve || (cerceveBayti_ > s_.cerceveBayti && cerceveler_.size() > 1)) {
    cerceveBayti_ -= cerceveler_.front().bayt;
    cerceveler_.pop_front();
    ++dusenCerceve_;
  }
}

void Gozlem::StderrSatiri(std::string_view satir) {
  sdk::KilitTut lk(mu_);
  // Counted before the line end is stripped and the line cut, so the total is that of the bytes
  // handed in.
  stderrToplam_ += satir.size();
  ++stderrSatirToplam_;
  while (!satir.empty() && (satir.back() == '\n' || satir.back() == '\r')) satir.remove_suffix(1);
  std::string s = kes(satir, 4096);
  olay({{"tur", "stderr"}, {"satir", s}, {"bayt", stderrToplam_}});
  stderrBayti_ += s.size();
  stderr_.push_back(std::move(s));
  while (stderr_.size() > s_.stderrSatiri || stderrBayti_ > s_.stderrBayti) {
    stderrBayti_ -= stderr_.front().size();
    stderr_.pop_front();
  }
}

void Gozlem::Parca(const sdk::HamJSON& params) {
  sdk::KilitTut lk(mu_);
  konak::ParcaSonucu r = parcalar_.Al(params);
  // Params that are not a chunk carry no usable id, so they share one entry under this fixed name.
  const std::string id = r.Durum == konak::ParcaDurumu::ParcaDegil ? std::string("(not a chunk)") : r.Id;
  auto it = akislar_.find(id);
  // A finished stream stays listed until its id comes again; the entry is then started afresh,
  // with its count and problems reset.
  if (it == akislar_.end() || it->second.bitti) {
    if (it == akislar_.end()) {
      akisSirasi_.push_back(id);
    } else {
      // The same id again opens a new stream; it moves to the end.
      akisSirasi_.erase(std::find(akisSirasi_.begin(), akisSirasi_.end(), id));
      akisSirasi_.push_back(id);
    }
    akislar_[id] = Akis{{{"id", id}, {"gelen", 0}, {"toplam", r.Toplam}, {"bitti", false}, {"sorunlar", Json::array()}},
                        false};
    // The oldest entry goes first. `akislar_` and `akisSirasi_` are trimmed together because
    // `Durum` looks up each listed id with `at`.
    while (akisSirasi_.size() > s_.akis) {
      akislar_.erase(akisSirasi_.front());
      akisSirasi_.pop_front();
    }
    it = akislar_.find(id);
  }
  Json& j = it->second.j;
  if (r.Durum == konak::ParcaDurumu::Eklendi || r.Durum == konak::ParcaDurumu::Tamamlandi) {
    j["gelen"] = r.Gelen;
    j["toplam"] = r.Toplam;
    if (r.Durum == konak::ParcaDurumu::Tamamlandi) {
      it->second.bitti = true;
      j["bitti"] = true;
      j["metin"] = kes(r.Metin, s_.akisMetni);
      if (r.Metin.size() > s_.akisMetni) j["kesik"] = true;
    }
  } else if (j["sorunlar"].size() < 20) {
    j["sorunlar"].push_back("chunk " + std::to_string(r.Sira) + ": " + parcaSorunu(r.Durum));
  }
  olay({{"tur", "akis"}, {"akis", j}});
}

// "kalan" is the number of seconds left, counted down from `an`; it is held at 0 for a request
// whose time is over but which `Tik` has not removed yet.
Json Gozlem::onayJson(const konak::OnayIstegi& o, Saat::time_point an) const {
  const auto gecen = Saat::now() - an;
  // The details shown are the request's params as they came; once the host library
  // reads the details of a request itself, they take the params' place here.
  return {{"id", o.Id()},
          {"tur", o.Tur()},
          {"ayrinti", o.Params()},
          {"kalan", std::max(0.0, std::chrono::duration<double>(sdk::OnayBeklemeSuresi - gecen).count())}};
}

void Gozlem::Onay(konak::OnayIstegi o) {
  sdk::KilitTut lk(mu_);
  const auto an = Saat::now();
  olay({{"tur", "onay"}, {"onay", onayJson(o, an)}});
  std::string id = o.Id();  // before `o` is moved from
  // A request under an id that is already waiting replaces the older one.
  onaylar_.insert_or_assign(std::move(id), OnayKaydi{std::move(o), an});
}

std::string Gozlem::OnayCevapla(const std::string& id, const std::string& cevap, std::int64_t kod, std::string m) {
  std::optional<konak::OnayIstegi> o;
  {
    sdk::KilitTut lk(mu_);
    const auto it = onaylar_.find(id);
    if (it == onaylar_.end()) return "no approval request waits with this id";
    // The request is taken out before it is answered, so a second page or `Tik` cannot answer it
    // again. The answer itself is a write to the plugin and happens outside the lock, which the
    // reader's callbacks need.
    o = std::move(it->second.o);
    onaylar_.erase(it);
  }
  sdk::Sorun s;
  if (cevap == "evet") {
    s = o->Evet();
  } else if (cevap == "hayir") {
    s = o->Hayir();
  } else {
    // Any answer other than "evet" or "hayir" is sent as an error with the given code and text.
    s = o->Hata(kod, std::move(m));
  }
  const std::string hata = s ? s.Error() : std::string();
  sdk::KilitTut lk(mu_);
  olay({{"tur", "onayBitti"}, {"id", id}, {"cevap", cevap}, {"hata", hata}});
  return hata;
}

void Gozlem::OtomatikCevap(const konak::OnayIstegi& o, const std::string& cevap, const std::string& hata) {
  sdk::KilitTut lk(mu_);
  // Opened and closed in one go: the pages see both events, but the request never enters
  // `onaylar_`.
  olay({{"tur", "onay"}, {"onay", onayJson(o, Saat::now())}});
  olay({{"tur", "onayBitti"}, {"id", o.Id()}, {"cevap", cevap + " (automatic)"}, {"hata", hata}});
}

void Gozlem::OnayKipi(std::string kip) {
  sdk::KilitTut lk(mu_);
  onayKipi_ = std::move(kip);
  olay({{"tur", "onayKipi"}, {"kip", onayKipi_}});
}

std::string Gozlem::OnayKipi() const {
  sdk::KilitTut lk(mu_);
  return onayKipi_;
}

void Gozlem::Basladi(const std::vector<std::string>& komut, int pid) {
  std::map<std::string, OnayKaydi> eski;
  {
    sdk::KilitTut lk(mu_);
    baglanti_ = {{"komut", komut}, {"pid", pid}, {"basladi", simdiMs()}};
    surec_ = Json::object();
    rapor_.reset();
    // Entries of the old process must go, or a reply of the new one with the same id would be
    // paired with them.
    giden_.clear();
    gelen_.clear();
    erken_.clear();
    // Calls still waiting are marked in the history without an event each; the one "yenile" event
    // below stands for all the changes. Frames, latencies and the last settings are kept across
    // the restart.
    for (auto& [id, c] : cagrilar_) {
      if (Json* j = gecmiste(c.no)) (*j)["durum"] = "bitmedi";
    }
    cagrilar_.clear();
    pingId_.clear();
    pingMs_.reset();
    (void)parcalar_.Bitir(0);
    akislar_.clear();
    akisSirasi_.clear();
    eski.swap(onaylar_);
    olay({{"tur", "yenile"}});
  }
  // The old plugin's requests are given up outside the lock.
  for (auto& [id, k] : eski) (void)k.o.Cevapsiz();
}

void Gozlem::Tanitildi(std::string eklenti, std::int64_t protokol, std::string hata) {
  sdk::KilitTut lk(mu_);
  baglanti_["eklenti"] = std::move(eklenti);
  baglanti_["protokol"] = protokol;
  // `Basladi` builds `baglanti_` anew, so an error from an earlier start does not linger when this
  // one is empty.
  if (!hata.empty()) baglanti_["hata"] = std::move(hata);
  olay({{"tur", "baglanti"}, {"baglanti", baglanti_}});
}

void Gozlem::CagriGonderildi(const std::string& id, std::string method, std::string params, Saat::duration sure) {
  sdk::KilitTut lk(mu_);
  const std::uint64_t no = ++sonCagri_;
  const auto an = Saat::now();
  gecmis_.push_back({{"no", no},
                     {"id", id},
                     {"method", std::move(method)},
                     {"params", kes(params, s_.akisMetni)},
                     {"sureSiniri", std::chrono::duration<double>(sure).count()},
                     {"durum", "bekliyor"}});
  while (gecmis_.size() > s_.cagri) gecmis_.pop_front();
  // The last field is the deadline `Tik` compares with; it runs from now, after the call was
  // written.
  Cagri_ c{no, an, an + sure};
  olay({{"tur", "cagri"}, {"cagri", gecmis_.back()}});
  // The reply was quicker than this method. The call is closed at once and kept out of
  // `cagrilar_`, where `Tik` would later report it as timed out.
  if (const auto e = erken_.find(id); e != erken_.end()) {
    cagriBitti(c, e->second);
    erken_.erase(e);
    return;
  }
  cagrilar_.insert_or_assign(id, c);
}

void Gozlem::CagriGonderilemedi(std::string method, std::string params, std::string hata) {
  sdk::KilitTut lk(mu_);
  gecmis_.push_back({{"no", ++sonCagri_},
                     {"method", std::move(method)},
                     {"params", kes(params, s_.akisMetni)},
                     {"durum", "gonderilemedi"},
                     {"yanit", std::move(hata)}});
  while (gecmis_.size() > s_.cagri) gecmis_.pop_front();
  olay({{"tur", "cagri"}, {"cagri", gecmis_.back()}});
}

void Gozlem::TekrarGonderildi(std::string method, std::string params, std::uint64_t istenen,
                              std::uint64_t gonderilen, std::string hata) {
  sdk::KilitTut lk(mu_);
  Json j = {{"no", ++sonCagri_},
            {"method", std::move(method)},
            {"params", kes(params, s_.akisMetni)},
            {"tekrar", istenen},
            {"durum", gonderilen == istenen ? "tekrar" : "gonderilemedi"},
            {"yanit", std::to_string(gonderilen) + " of " + std::to_string(istenen) + " sent without waiting" +
                          (hata.empty() ? std::string() : ": " + hata) + "; their replies are in the latency table"}};
  gecmis_.push_back(std::move(j));
  while (gecmis_.size() > s_.cagri) gecmis_.pop_front();
  olay({{"tur", "cagri"}, {"cagri", gecmis_.back()}});
}

void Gozlem::Kayittan(std::string dosya) {
  sdk::KilitTut lk(mu_);
  kayit_ = std::move(dosya);
}

void Gozlem::OynatmaBasladi(std::string dosya) {
  sdk::KilitTut lk(mu_);
  oynatma_ = {{"dosya", std::move(dosya)}, {"bitti", false}};
  olay({{"tur", "oynatma"}, {"oynatma", oynatma_}});
}

void Gozlem::OynatmaBitti(Json sonuc) {
  sdk::KilitTut lk(mu_);
  // The result comes without the file name, so it is carried over from the start event. `value`
  // throws on anything but an object, hence the test.
  sonuc["dosya"] = oynatma_.is_object() ? oynatma_.value("dosya", "") : "";
  sonuc["bitti"] = true;
  oynatma_ = std::move(sonuc);
  olay({{"tur", "oynatma"}, {"oynatma", oynatma_}});
}

void Gozlem::PingGonderildi(const std::string& id) {
  sdk::KilitTut lk(mu_);
  // A ping whose reply came already (quicker than this) is not waited for again.
  if (giden_.count(id) != 0) pingId_ = id;
}

void Gozlem::AyarGonderildi(std::string ayar) {
  sdk::KilitTut lk(mu_);
  ayar_ = std::move(ayar);
  olay({{"tur", "ayar"}, {"ayar", *ayar_}});
}

std::optional<std::string> Gozlem::SonAyar() const {
  sdk::KilitTut lk(mu_);
  return ayar_;
}

void Gozlem::SurecBilgisi(Json bilgi) {
  sdk::KilitTut lk(mu_);
  if (bilgi == surec_) return;  // an idle plugin costs the pages nothing
  surec_ = std::move(bilgi);
  olay({{"tur", "surec"}, {"surec", surec_}});
}

void Gozlem::Bitti(const konak::Cikis& c, const std::vector<konak::GecmisCerceve>& son,
                   const std::vector<konak::SurenCagri>& suren) {
  Json cerceveler = Json::array();
  for (const auto& k : son) {
    cerceveler.push_back({{"yon", k.Yon == konak::Yon::Giden ? "giden" : "gelen"},
                          {"an", duvarMs(k.An)},
                          {"bayt", k.Bayt},
                          {"ham", Base64(k.Cerceve)}});
  }
  Json cagrilar = Json::array();
  for (const auto& s : suren) cagrilar.push_back({{"id", s.Id}, {"method", s.Method}, {"yas", ms(s.Yas)}});
  // `strsignal` is asked only when a signal ended the plugin, and a null result becomes an empty
  // name.
  const char* sinyalAdi = c.Sinyal != 0 ? ::strsignal(c.Sinyal) : nullptr;
  // Taken this late because the lists above are built from the arguments alone.
  sdk::KilitTut lk(mu_);
  Json r = {{"kod", c.Kod},
            {"sinyal", c.Sinyal},
            {"sinyalAdi", sinyalAdi ? sinyalAdi : ""},
            {"an", simdiMs()},
            {"sonCerceveler", std::move(cerceveler)},
            {"surenCagrilar", std::move(cagrilar)}};
  Json kuyruk = Json::array();
  // The report holds the last 50 stderr lines: with 120 kept it starts at index 70, with 30 at 0.
  const std::size_t bas = stderr_.size() > 50 ? stderr_.size() - 50 : 0;
  for (std::size_t i = bas; i < stderr_.size(); ++i) kuyruk.push_back(stderr_[i]);
  r["stderrKuyrugu"] = std::move(kuyruk);
  rapor_ = std::move(r);
  olay({{"tur", "cikis"}, {"rapor", *rapor_}});
}

void Gozlem::Tik() {
  std::vector<konak::OnayIstegi> suresiDolan;
  {
    sdk::KilitTut lk(mu_);
    const auto simdi = Saat::now();
    for (auto it = cagrilar_.begin(); it != cagrilar_.end();) {
      if (simdi < it->second.son) {
        ++it;
        continue;
      }
      // Only the page's entry ends here; the request stays in `giden_`. A reply that still comes
      // is measured for the latency table but no longer changes this entry.
      cagriBitti(it->second, {{"durum", "zamanAsimi"}, {"yanit", "no reply within the deadline"}});
      it = cagrilar_.erase(it);
    }
    for (auto it = onaylar_.begin(); it != onaylar_.end();) {
      if (simdi - it->second.an < sdk::OnayBeklemeSuresi) {
        ++it;
        continue;
      }
      olay({{"tur", "onayBitti"}, {"id", it->first}, {"cevap", "the plugin's deadline passed"}, {"hata", ""}});
      // Collected here and answered after the lock is released, since giving up a request calls
      // into the host library.
      suresiDolan.push_back(std::move(it->second.o));
      it = onaylar_.erase(it);
    }
  }
  for (auto& o : suresiDolan) (void)o.Cevapsiz();
  sdk::KilitTut lk(mu_);
  // The table goes out at most once per call of `Tik`, so thousands of replies to a repeat make
  // one event.
  if (!gecikmeDegisti_) return;
  gecikmeDegisti_ = false;
  Json j = {{"tur", "gecikme"}, {"gecikme", gecikmeJson()}};
  j["noktalar"] = Json::array();
  // Only the unsent tail goes out: with 300 points kept and 12 new ones, the last 12.
  for (auto it = noktalar_.end() - static_cast<std::ptrdiff_t>(yeniNokta_); it != noktalar_.end(); ++it) {
    j["noktalar"].push_back(*it);
  }
  yeniNokta_ = 0;
  olay(std::move(j));
}

Json Gozlem::Durum() const {
  sdk::KilitTut lk(mu_);
  Json j;
  // Read under the same lock as the rest, so asking `OlayBekle` for events after this number
  // neither skips a change nor repeats one.
  j["son"] = sonOlay_;
  j["baglanti"] = baglanti_;
  j["surec"] = surec_;
  if (pingMs_) j["ping"] = *pingMs_;
  Json cerceveler = Json::array();
  for (const auto& c : cerceveler_) cerceveler.push_back(c.j);
  j["cerceveler"] = std::move(cerceveler);
  j["dusenCerceve"] = dusenCerceve_;
  j["pencere"] = s_.cerceve;
  j["stderr"] = stderr_;
  j["stderrBayt"] = stderrToplam_;
  j["stderrButcesi"] = sdk::MaksGunlukBayti;  // the plugin library's, so the page shows no second copy
  j["cagrilar"] = gecmis_;
  Json akislar = Json::array();
  for (const auto& id : akisSirasi_) akislar.push_back(akislar_.at(id).j);
  j["akislar"] = std::move(akislar);
  Json onaylar = Json::array();
  for (const auto& [id, k] : onaylar_) onaylar.push_back(onayJson(k.o, k.an));
  j["onaylar"] = std::move(onaylar);
  j["onayKipi"] = onayKipi_;
  if (ayar_) j["ayar"] = *ayar_;
  if (rapor_) j["rapor"] = *rapor_;
  j["gecikme"] = gecikmeJson();
  j["noktalar"] = Json::array();
  for (const auto& n : noktalar_) j["noktalar"].push_back(n);
  if (kayit_) j["kayit"] = *kayit_;
  if (!oynatma_.is_null()) j["oynatma"] = oynatma_;
  return j;
}

Gozlem::Olaylar Gozlem::OlayBekle(std::uint64_t son, Saat::duration sure, const std::atomic<bool>& dur) {
  const auto bitis = Saat::now() + sure;
  sdk::KilitTut lk(mu_);
  // The condition is tested again after each wake, against one fixed deadline, so frequent wakes
  // do not stretch the wait.
  while (sonOlay_ <= son && !dur.load()) {
    if (lk.BekleKadar(cv_, bitis) == std::cv_status::timeout) break;
  }
  Olaylar o;
  o.son = sonOlay_;
  if (sonOlay_ <= son || dur.load()) return o;
  // The page needs event `son` + 1 next. If it has seen 10 and the oldest kept is 12, event 11 is
  // lost and the page must load the whole state again.
  if (olaylar_.empty() || olaylar_.front().first > son + 1) {
    o.yenile = true;
    return o;
  }
  // The updates since `son` in one message, so a page that was slow catches up at
  // once; bounded, so a page that reads nothing holds at most one message.
  std::size_t boy = 2;
  // A first pass that only measures, so the text is reserved once; the 2 stands for the brackets
  // and each 1 for a comma.
  for (const auto& [no, metin] : olaylar_) {
    if (no <= son) continue;
    if (boy + metin.size() + 1 > s_.olayMesaji) break;
    boy += metin.size() + 1;
  }
  o.veri.reserve(boy);
  o.veri = "[";
  for (const auto& [no, metin] : olaylar_) {
    if (no <= son) continue;
    if (o.veri.size() + metin.size() + 2 > s_.olayMesaji) {
      // Just "[" so far means that the very next event is too large for a message. Reloading moves
      // the page past it; otherwise it would ask for the same event again and again.
      if (o.veri.size() == 1) return {sonOlay_, {}, true};
      break;
    }
    if (o.veri.size() > 1) o.veri += ',';
    o.veri += metin;
    // Advances with each event put in, so those that did not fit are fetched by the next call.
    o.son = no;
  }
  o.veri += ']';
  return o;
}

void Gozlem::Uyandir() {
  // The caller sets its `dur` flag first. Holding the lock means a waiter that has just tested the
  // flag is already asleep and gets the wake-up.
  sdk::KilitTut lk(mu_);
  cv_.notify_all();
}

}  // namespace zelmun::dene::web
