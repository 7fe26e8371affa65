// Comparing what a plugin did in two sessions, by meaning, in terms a person reads.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "json.h"
#include "oturum_ic.h"
#include "zelmun/sdk/cozucu.h"
#include "zelmun/sdk/json.h"

namespace zelmun::sdk {
namespace oturum {

// A frame that CerceveCoz reports an error for is dropped whole, so a half-filled Mesaj never
// reaches a caller.
std::optional<Mesaj> cerceveCoz(std::string_view bayt) {
  Mesaj m;
  if (CerceveCoz(bayt, m)) return std::nullopt;
  return m;
}

// Params that are not JSON, not an object, or whose "tur" is missing or not a string all give the
// same empty text, so requests without a kind still match one another in the first pass of
// eslestir.
std::string turu(const HamJSON& params) {
  auto [j, err] = JsonOku(params);
  if (err || !j.is_object()) return {};
  const auto t = j.find("tur");
  return t != j.end() && t->is_string() ? t->get<std::string>() : std::string();
}

// Two passes over the recording: the first wants method and kind, the second only the method. With
// A and B recorded under one method, a new B takes index 1 and a C after it falls back to index 0.
// A match is marked used at once, so the result depends on the order of the calls and no recorded
// request is given out twice.
std::optional<std::size_t> Eslestirici::eslestir(std::string_view method, std::string_view tur) {
  for (int tur_uyar = 1; tur_uyar >= 0; --tur_uyar) {
    for (std::size_t i = 0; i < kayitli_.size(); ++i) {
      Kayitli& k = kayitli_[i];
      if (!k.kullanildi && k.method == method && (!tur_uyar || k.tur == tur)) {
        k.kullanildi = true;
        return i;
      }
    }
  }
  return std::nullopt;
}

// Meaningful once every new request has gone through eslestir; before that it also lists those
// still waiting for a match.
std::vector<std::size_t> Eslestirici::kalanlar() const {
  std::vector<std::size_t> v;
  for (std::size_t i = 0; i < kayitli_.size(); ++i) {
    if (!kayitli_[i].kullanildi) v.push_back(i);
  }
  return v;
}

}  // namespace oturum

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t maksGosterim = 400;  // a value shown longer than this is cut
// Differing stderr lines listed one by one; the rest are only counted.
constexpr std::size_t maksStderrFarki = 10;

// The limit counts bytes and leaves out the dots, so a cut text is 403 bytes long.
std::string kisalt(std::string s) {
  if (s.size() > maksGosterim) {
    s.resize(maksGosterim);
    s += "...";
  }
  return s;
}

// A value read by meaning, member order kept; nothing when the text is not JSON.
std::optional<Json> oku(std::string_view ham) {
  // With exceptions turned off, bad text comes back as a discarded value instead of a throw.
  Json j = Json::parse(ham, nullptr, false);
  if (!j.is_discarded()) return j;
  // Bytes that are not UTF-8: read as the library reads them, U+FFFD in their place.
  auto [d, err] = JsonOku(ham);
  if (err) return std::nullopt;
  // Written out and parsed again because the comparison works on the ordered type. The replace
  // handler is needed: by default dump throws on a string that is not UTF-8.
  return Json::parse(d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), nullptr, false);
}

// JSON is written again without spacing, so two texts that differ only in whitespace look the
// same; text that is not JSON is shown as it came.
std::string goster(std::string_view ham) {
  if (auto j = oku(ham)) return kisalt(j->dump(-1, ' ', false, Json::error_handler_t::replace));
  return kisalt(std::string(ham));
}

// "/a/b" into its segments, "~1" and "~0" undone.
std::vector<std::string> parcala(std::string_view yol) {
  // An empty path has no segments and stands for the whole value, while "/" has one empty segment.
  // The leading slash may be left out.
  std::vector<std::string> v;
  if (yol.empty()) return v;
  if (yol.front() == '/') yol.remove_prefix(1);
  for (;;) {
    const std::size_t b = yol.find('/');
    std::string s(yol.substr(0, b));
    // One pass from left to right, stepping over each character just put in, so "~01" becomes "~1"
    // and not "/". A "~" before anything but 0 or 1 stays as it is.
    for (std::size_t i = 0; (i = s.find('~', i)) != std::string::npos; ++i) {
      if (i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) s.replace(i, 2, s[i + 1] == '0' ? "~" : "/");
    }
    v.push_back(std::move(s));
    if (b == std::string_view::npos) break;
    yol.remove_prefix(b + 1);
  }
  return v;
}

// The reverse of the unescaping in parcala. The extra step of i passes over the digit just
// inserted: "a/b" becomes "a~1b" and the scan goes on at "b".
std::string segment(std::string s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~') s.replace(i++, 1, "~0");
    else if (s[i] == '/') s.replace(i++, 1, "~1");
  }
  return s;
}

// Path patterns already split into segments: places whose differences are not reported, and places
// where the order of members is free.
struct Kurallar {
  std::vector<std::vector<std::string>> yoksay;
  std::vector<std::vector<std::string>> siraSerbest;

  static bool uyar(const std::vector<std::string>& kalip, const std::vector<std::string>& yol, bool onek) {
    if (onek ? kalip.size() > yol.size() : kalip.size() != yol.size()) return false;
    for (std::size_t i = 0; i < kalip.size(); ++i) {
      if (kalip[i] != "*" && kalip[i] != yol[i]) return false;
    }
    return true;
  }
  // The full path has to fit, yet everything below an ignored place is left out too, because fark
  // turns back there before going deeper.
  bool yoksayilir(const std::vector<std::string>& yol) const {
    return std::any_of(yoksay.begin(), yoksay.end(), [&](const auto& k) { return uyar(k, yol, false); });
  }
  // Matched as a prefix: order left free at a place is free in all that lies under it.
  bool serbest(const std::vector<std::string>& yol) const {
    return std::any_of(siraSerbest.begin(), siraSerbest.end(), [&](const auto& k) { return uyar(k, yol, true); });
  }
};

std::string yolMetni(const std::vector<std::string>& yol) {
  std::string s;
  for (const auto& p : yol) s += "/" + segment(p);
  return s;
}

// Walks both values together and appends the path of each difference to cikti. yol is one stack
// shared by the whole recursion, so every push needs its pop before the next member or element, or
// all later paths come out wrong.
void fark(const Json& a, const Json& b, std::vector<std::string>& yol, const Kurallar& k,
          std::vector<std::string>& cikti) {
  if (k.yoksayilir(yol)) return;
  if (a.is_object() && b.is_object()) {
    bool kume = true;
    for (const auto& [ad, deger] : a.items()) {
      yol.push_back(ad);
      if (const auto it = b.find(ad); it == b.end()) {
        // A member that only one side has is not recursed into, so the ignore rules must be asked
        // here as well.
        if (!k.yoksayilir(yol)) cikti.push_back(yolMetni(yol));
        // Set even when the member is ignored: with different member sets the two name lists could
        // never be equal, and an order difference would be reported for nothing.
        kume = false;
      } else {
        fark(deger, *it, yol, k, cikti);
      }
      yol.pop_back();
    }
    // Members on both sides were compared in the first loop; this one only looks for those the new
    // value added.
    for (const auto& [ad, deger] : b.items()) {
      if (a.contains(ad)) continue;
      yol.push_back(ad);
      if (!k.yoksayilir(yol)) cikti.push_back(yolMetni(yol));
      kume = false;
      yol.pop_back();
    }
    if (kume && !k.serbest(yol)) {
      // The same members; their order counts unless the recording leaves it free.
      std::vector<std::string> sa, sb;
      for (const auto& [ad, d] : a.items()) sa.push_back(ad);
      for (const auto& [ad, d] : b.items()) sb.push_back(ad);
      if (sa != sb) cikti.push_back(yol.empty() ? "(uye sirasi)" : yolMetni(yol) + " (uye sirasi)");
    }
    return;
  }
  // Only arrays of equal length are compared element by element: [1,2] against [1,3] reports "/1",
  // while [1,2] against [1,2,3] drops to the last line and reports the array's own path.
  if (a.is_array() && b.is_array() && a.size() == b.size()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      yol.push_back(std::to_string(i));
      fark(a[i], b[i], yol, k, cikti);
      yol.pop_back();
    }
    return;
  }
  // Reached by scalars, values of different kinds and arrays of unequal length. nlohmann compares
  // numbers by value, so 2 and 2.0 are equal here.
  if (a != b) cikti.push_back(yolMetni(yol));
}

// The paths where two raw values differ; the value as a whole ("") when either is not JSON.
std::vector<std::string> degerFarki(std::string_view a, std::string_view b, const Kurallar& k) {
  std::vector<std::string> v;
  const auto ja = oku(a), jb = oku(b);
  std::vector<std::string> yol;
  if (!ja || !jb) {
    // Without two JSON values there is no structure to walk, so the raw bytes decide.
    if (a != b && !k.yoksayilir(yol)) v.push_back("");
    return v;
  }
  fark(*ja, *jb, yol, k, v);
  return v;
}

// A member of a value from a session, which a plugin or anybody's file may have
// filled with anything: one of another kind counts as missing. nlohmann's `value`
// would throw on it, and convert a fraction beyond the range of an integer with
// undefined behaviour.
std::int64_t tamsayiUye(const nlohmann::json& j, const char* ad, std::int64_t yoksa) {
  const auto it = j.find(ad);
  if (it == j.end() || !it->is_number_integer()) return yoksa;
  constexpr auto enCok = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Values past the signed maximum, such as 2^63, would turn negative in the conversion below, so
  // they count as missing.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > enCok) return yoksa;
  return it->get<std::int64_t>();
}

std::string dizgiUye(const nlohmann::json& j, const char* ad) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string hataMetni(const Hata& h) { return "hata " + std::to_string(h.Kod) + ": " + h.Mesaj; }

// The order of the tests matters: an error is shown ahead of any result, and an empty Result is
// caught before goster would show it as blank text.
std::string yanitMetni(const std::optional<Mesaj>& m) {
  if (!m) return "(yanit yok)";
  if (m->Error) return hataMetni(*m->Error);
  if (m->Result.empty()) return "(ne sonuc ne hata)";
  return goster(m->Result);
}

// A session as the comparison sees it.
struct Gorunum {
  std::vector<Mesaj> istekler;          // the host's requests, in order
  std::map<std::string, Mesaj> yanitlar;  // the first reply to each id
  std::vector<Mesaj> fazlaYanitlar;      // replies to no request, or repeated
  std::vector<Mesaj> eklentiIstekleri;   // the plugin's requests, in order
  std::vector<Mesaj> bildirimler;        // the plugin's notifications
  std::vector<std::string> stderrSatirlari;
  std::optional<nlohmann::json> cikis;

  // Sorts the events in one pass, in recorded order. Giden marks frames from the host to the
  // plugin. A reply counts as an answer only when its request came earlier in the session.
  explicit Gorunum(const Oturum& o) {
    std::map<std::string, bool> istenen;
    for (const OturumOlayi& e : o.Olaylar) {
      if (e.Olay == "stderr") {
        // Line ends are stripped so that a line recorded with CR or LF equals the same line
        // without.
        std::string s = e.Bayt;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        stderrSatirlari.push_back(std::move(s));
        continue;
      }
      if (e.Olay == "cikis") {
        cikis = e.Ek;
        continue;
      }
      if (e.Olay != "cerceve") continue;
      auto m = oturum::cerceveCoz(e.Bayt);
      // Frames that cannot be read take no part in the comparison.
      if (!m) continue;
      if (e.Giden) {
        // Of what the host sent, only requests are kept; its notifications and its replies to the
        // plugin are left out.
        if (!m->Method.empty() && !m->Id.empty()) {
          istenen[m->Id] = true;
          istekler.push_back(std::move(*m));
        }
      } else if (m->Method.empty()) {
        if (m->Id.empty()) continue;
        // emplace runs for the first reply to a known id only; a second reply, or one to an id not
        // asked for yet, goes to the surplus list.
        if (istenen.count(m->Id) && !yanitlar.count(m->Id)) {
          yanitlar.emplace(m->Id, std::move(*m));
        } else {
          fazlaYanitlar.push_back(std::move(*m));
        }
      } else if (!m->Id.empty()) {
        eklentiIstekleri.push_back(std::move(*m));
      } else {
        bildirimler.push_back(std::move(*m));
      }
    }
  }

  std::optional<Mesaj> yanit(const Mesaj& istek) const {
    const auto it = yanitlar.find(istek.Id);
    if (it == yanitlar.end()) return std::nullopt;
    return it->second;
  }
};

std::string cagriKonusu(const Mesaj& m) {
  std::string s = "cagri \"" + m.Method + "\"";
  if (!m.Params.empty()) s += " " + goster(m.Params);
  return s;
}

// Requests are paired by position, and each reply is looked up by id within its own session, so
// the two sessions may number their requests differently.
void yanitlariKarsilastir(const Gorunum& a, const Gorunum& b, const Kurallar& k, std::vector<Fark>& f) {
  for (std::size_t i = 0; i < a.istekler.size(); ++i) {
    const Mesaj& istek = a.istekler[i];
    const std::optional<Mesaj> ka = a.yanit(istek);
    if (i >= b.istekler.size()) {
      f.push_back({cagriKonusu(istek), yanitMetni(ka), "(gonderilmedi: oynatma ondan once durdu)", {}});
      continue;
    }
    const std::optional<Mesaj> kb = b.yanit(b.istekler[i]);
    // Unanswered in both sessions counts as the same behaviour.
    if (!ka && !kb) continue;
    // Built before it is known whether there is a difference, and moved into the list only in the
    // branches that find one.
    Fark d{cagriKonusu(istek), yanitMetni(ka), yanitMetni(kb), {}};
    if (!ka || !kb) {
      f.push_back(std::move(d));
    } else if (ka->Error || kb->Error) {
      // An error on one side only is a difference; two errors are equal when code and message
      // agree.
      if (!ka->Error || !kb->Error || ka->Error->Kod != kb->Error->Kod || ka->Error->Mesaj != kb->Error->Mesaj) {
        f.push_back(std::move(d));
      }
    } else if (ka->Result.empty() || kb->Result.empty()) {
      if (ka->Result.empty() != kb->Result.empty()) f.push_back(std::move(d));
    } else {
      d.Yollar = degerFarki(ka->Result, kb->Result, k);
      if (!d.Yollar.empty()) f.push_back(std::move(d));
    }
  }
  // Runs only when the new session holds more host requests than the recording.
  for (std::size_t i = a.istekler.size(); i < b.istekler.size(); ++i) {
    f.push_back({cagriKonusu(b.istekler[i]), "(tutanakta yok)", yanitMetni(b.yanit(b.istekler[i])), {}});
  }
  // Only the new session's surplus replies are reported, not those already in the recording.
  for (const Mesaj& m : b.fazlaYanitlar) {
    f.push_back({"id " + m.Id + " icin yanit: konagin boyle bir istegi yoktu ya da yanit iki kez geldi", "(yok)",
                 yanitMetni(m), {}});
  }
}

std::string istekKonusu(const Mesaj& m, std::size_t sira) {
  if (m.Method == "onay.iste") return "onay istegi " + std::to_string(sira + 1);
  return "eklentinin " + std::to_string(sira + 1) + ". istegi (\"" + m.Method + "\")";
}

std::string istekMetni(const Mesaj& m) {
  if (m.Method == "onay.iste") return "tur \"" + oturum::turu(m.Params) + "\"" + (m.Params.empty() ? "" : ", " + goster(m.Params));
  return "\"" + m.Method + "\" " + (m.Params.empty() ? "(params yok)" : goster(m.Params));
}

// The member "ayrinti" of an approval request's params, as raw text; empty for none.
std::string ayrinti(const HamJSON& params) {
  // A member holding null gives the text "null", so it stays distinct from a missing member, which
  // gives an empty text.
  auto j = oku(params);
  if (!j || !j->is_object()) return {};
  const auto it = j->find("ayrinti");
  return it == j->end() ? std::string() : it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

void istekleriKarsilastir(const Gorunum& a, const Gorunum& b, std::vector<Fark>& f) {
  oturum::Eslestirici e;
  // All recorded requests must be in before the first match, since eslestir searches the whole
  // list.
  for (const Mesaj& m : a.eklentiIstekleri) e.ekle(m.Method, oturum::turu(m.Params));
  // Empty rules: the ignored paths and free member order apply to results only, so here every path
  // counts, and member order with it.
  const Kurallar yok;
  for (const Mesaj& m : b.eklentiIstekleri) {
    const auto j = e.eslestir(m.Method, oturum::turu(m.Params));
    if (!j) {
      // The number shown is one past the last recorded request: with three recorded it reads 4.
      f.push_back({istekKonusu(m, a.eklentiIstekleri.size()) + ", tutanakta yok", "(yok)", istekMetni(m), {}});
      continue;
    }
    const Mesaj& r = a.eklentiIstekleri[*j];
    Fark d{istekKonusu(r, *j), istekMetni(r), istekMetni(m), {}};
    if (m.Method == "onay.iste") {
      // By kind and details; the id is the plugin's own and anything else is not compared.
      if (oturum::turu(r.Params) != oturum::turu(m.Params)) d.Yollar.push_back("/tur");
      const std::string da = ayrinti(r.Params), db = ayrinti(m.Params);
      if (da.empty() != db.empty()) {
        d.Yollar.push_back("/ayrinti");
      } else if (!da.empty()) {
        // degerFarki gives paths relative to the details, so the prefix makes them relative to the
        // params.
        for (const auto& y : degerFarki(da, db, yok)) d.Yollar.push_back("/ayrinti" + y);
      }
    } else {
      // Missing params are compared as null, so leaving them out equals sending null.
      d.Yollar = degerFarki(r.Params.empty() ? "null" : r.Params, m.Params.empty() ? "null" : m.Params, yok);
    }
    if (!d.Yollar.empty()) f.push_back(std::move(d));
  }
  for (const std::size_t j : e.kalanlar()) {
    const Mesaj& r = a.eklentiIstekleri[j];
    f.push_back({istekKonusu(r, j), istekMetni(r), "(yok)", {}});
  }
}

// Each chunk stream's text in position order. A stream is done once each position
// below its total has come once; a chunk that cannot join an open stream of its id
// opens another, so two calls streaming under one id make two texts.
std::map<std::string, std::vector<std::string>> akislar(const Gorunum& g) {
  struct Acik {
    std::int64_t toplam;
    std::map<std::int64_t, std::string> parcalar;
  };
  std::map<std::string, std::vector<Acik>> acik;
  std::map<std::string, std::vector<std::string>> metinler;
  for (const Mesaj& m : g.bildirimler) {
    if (m.Method != "zelmun/parca") continue;
    auto [j, err] = JsonOku(m.Params);
    if (err || !j.is_object()) continue;
    const std::string id = dizgiUye(j, "id");
    // -1 for a missing or unusable number: a stream with such a total never completes and ends up
    // among the partial ones below.
    const std::int64_t sira = tamsayiUye(j, "sira", -1);
    const std::int64_t toplam = tamsayiUye(j, "toplam", -1);
    std::string veri = dizgiUye(j, "veri");
    auto& liste = acik[id];
    // Joins the first open stream with the same total that still lacks this position; a repeated
    // position therefore starts another stream instead of overwriting a chunk.
    auto it = std::find_if(liste.begin(), liste.end(),
                           [&](const Acik& a) { return a.toplam == toplam && !a.parcalar.count(sira); });
    if (it == liste.end()) it = liste.insert(liste.end(), Acik{toplam, {}});
    it->parcalar.emplace(sira, std::move(veri));
    // Keys are distinct, so the right count, a first key of 0 and a last key of toplam - 1 prove
    // that no position is missing. For a total of 3, {0,1,2} is done, while {0,1,3} has the count
    // but ends at 3. The count is tested first, which keeps the subtraction away from extreme
    // totals.
    const bool tam = static_cast<std::int64_t>(it->parcalar.size()) == toplam && it->parcalar.begin()->first == 0 &&
                     it->parcalar.rbegin()->first == toplam - 1;
    if (tam) {
      std::string s;
      for (const auto& [n, v] : it->parcalar) s += v;
      metinler[id].push_back(std::move(s));
      liste.erase(it);
    }
  }
  // What is still open never completed. The note added to the text makes a broken stream differ
  // from a whole one with the same text.
  for (auto& [id, liste] : acik) {
    for (const Acik& a : liste) {
      std::string s;
      for (const auto& [n, v] : a.parcalar) s += v;
      metinler[id].push_back(s + " (yarim: " + std::to_string(a.toplam) + " parcadan " +
                             std::to_string(a.parcalar.size()) + ")");
    }
  }
  // Sorted so that the order in which streams of one id finished does not count as a difference.
  for (auto& [id, v] : metinler) std::sort(v.begin(), v.end());
  return metinler;
}

std::string metinler(const std::vector<std::string>& v) {
  if (v.empty()) return "(yok)";
  std::string s;
  for (const auto& m : v) s += (s.empty() ? "" : "; ") + kisalt(m);
  return s;
}

void bildirimleriKarsilastir(const Gorunum& a, const Gorunum& b, std::vector<Fark>& f) {
  const auto aa = akislar(a), ab = akislar(b);
  // The union of the ids of both sides, so a stream only one session has is reported too, against
  // an empty list.
  std::map<std::string, bool> idler;
  for (const auto& [id, v] : aa) idler[id] = true;
  for (const auto& [id, v] : ab) idler[id] = true;
  static const std::vector<std::string> bos;
  for (const auto& [id, x] : idler) {
    const auto ia = aa.find(id), ib = ab.find(id);
    const auto& va = ia == aa.end() ? bos : ia->second;
    const auto& vb = ib == ab.end() ? bos : ib->second;
    if (va != vb) f.push_back({"parca akisi \"" + id + "\"", metinler(va), metinler(vb), {}});
  }
  // Other notifications: how often each method came with each params.
  auto say = [](const Gorunum& g) {
    std::map<std::string, int> n;
    for (const Mesaj& m : g.bildirimler) {
      // Keyed by method and shown params, so the order in which notifications arrived does not
      // matter, only how often each came.
      if (m.Method != "zelmun/parca") ++n["\"" + m.Method + "\" " + (m.Params.empty() ? "(params yok)" : goster(m.Params))];
    }
    return n;
  };
  const auto na = say(a), nb = say(b);
  std::map<std::string, bool> anahtarlar;
  for (const auto& [k, n] : na) anahtarlar[k] = true;
  for (const auto& [k, n] : nb) anahtarlar[k] = true;
  for (const auto& [k, x] : anahtarlar) {
    const int ka = na.count(k) ? na.at(k) : 0, kb = nb.count(k) ? nb.at(k) : 0;
    if (ka != kb) f.push_back({"bildirim " + k, std::to_string(ka) + " kez", std::to_string(kb) + " kez", {}});
  }
}

void stderrKarsilastir(const Gorunum& a, const Gorunum& b, std::vector<Fark>& f) {
  const auto& la = a.stderrSatirlari;
  const auto& lb = b.stderrSatirlari;
  std::size_t farkli = 0;
  // Lines are compared by position up to the longer list; past the end of the shorter one the
  // pointer is null and the line shows as missing.
  for (std::size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
    const std::string* sa = i < la.size() ? &la[i] : nullptr;
    const std::string* sb = i < lb.size() ? &lb[i] : nullptr;
    if (sa && sb && *sa == *sb) continue;
    // Counting goes on past the limit for the sake of the summary: 14 differing lines give 10
    // entries and one saying 4 more.
    if (++farkli > maksStderrFarki) continue;
    f.push_back({"stderr satiri " + std::to_string(i + 1), sa ? kisalt(*sa) : "(yok)", sb ? kisalt(*sb) : "(yok)", {}});
  }
  if (farkli > maksStderrFarki) {
    f.push_back({"stderr: " + std::to_string(farkli - maksStderrFarki) + " satir daha farkli", {}, {}, {}});
  }
}

// A signal other than 0 takes precedence over the exit code; a missing code shows as -1.
std::string cikisMetni(const nlohmann::json& c) {
  const std::int64_t sinyal = tamsayiUye(c, "sinyal", 0);
  if (sinyal != 0) return std::to_string(sinyal) + " sinyaliyle olduruldu";
  return std::to_string(tamsayiUye(c, "kod", -1)) + " durumuyla cikti";
}

}  // namespace

std::string Fark::Metin() const {
  std::string s = Konu + "\n";
  if (!Tutanak.empty()) s += "  tutanak:    " + Tutanak + "\n";
  if (!Yeni.empty()) s += "  yeni:       " + Yeni + "\n";
  if (!Yollar.empty()) {
    s += "  farkli yer:";
    // An empty path means the whole value, which would otherwise print as nothing.
    for (const auto& y : Yollar) s += " " + (y.empty() ? std::string("(tum deger)") : y);
    s += "\n";
  }
  return s;
}

std::string OynatmaSonucu::Metin() const {
  std::string s;
  for (const Fark& f : Farklar) s += f.Metin();
  return s;
}

std::vector<Fark> OturumKarsilastir(const Oturum& kayitli, const Oturum& yeni, const OynatmaSecenekleri& s) {
  Kurallar k;
  for (const auto& y : s.Yoksay) k.yoksay.push_back(parcala(y));
  // Free member order comes from the recording's header, not from the caller's options; anything
  // but an array there, and any entry that is not a string, is passed over.
  if (const auto it = kayitli.Baslik.find("siraSerbest"); it != kayitli.Baslik.end() && it->is_array()) {
    for (const auto& y : *it) {
      if (y.is_string()) k.siraSerbest.push_back(parcala(y.get<std::string>()));
    }
  }
  const Gorunum a(kayitli), b(yeni);
  std::vector<Fark> f;
  yanitlariKarsilastir(a, b, k, f);
  istekleriKarsilastir(a, b, f);
  bildirimleriKarsilastir(a, b, f);
  if (s.Stderr) stderrKarsilastir(a, b, f);
  // Compared only when both sessions recorded an end, and through the shown text, so other members
  // of the exit event make no difference.
  if (a.cikis && b.cikis && cikisMetni(*a.cikis) != cikisMetni(*b.cikis)) {
    f.push_back({"eklentinin bitisi", cikisMetni(*a.cikis), cikisMetni(*b.cikis), {}});
  }
  return f;
}

}  // namespace zelmun::sdk
