// The whole plugin on arbitrary input: the example's three operations behind `Calistir`,
// every output frame well formed, every request with an id answered exactly once and
// with the right content, the chunks of each "parca" ahead of its reply.
//
// The approval waits 1 ms instead of a minute, so an approval nobody answers ends
// fast; answers in the input may or may not arrive in time, and either is right.
//
// The input is handed over one frame per read, and before the next frame goes out
// the source waits (a few milliseconds at most) until every approval asked for so
// far is waiting for its answer. Without that the reader loop would read a host's
// answer before the handler had asked, and answers would almost never be routed.
// The bytes are the input's own either way.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <utility>

#include "eklenti_ic.h"
#include "islemler.h"
#include "ortak.h"

namespace sdk = zelmun::sdk;
namespace fz = zelmun::sdk::fuzz;

namespace {

constexpr auto onaySuresi = std::chrono::milliseconds(1);

// Approvals of the current run: handlers that have asked, and those that are done.
struct Onaylar {
  std::atomic<std::size_t> basladi{0};
  std::atomic<std::size_t> bitti{0};
};

// The example plugin's operations; "onay" counted on its way in and out, and its
// wait for the host's answer shortened.
std::shared_ptr<sdk::Eklenti> ornek(Onaylar& onaylar) {
  auto e = sdk::Yeni("ornek");
  zelmun::ornek::Kaydet(*e);
  e->Kayit("onay", [&onaylar](sdk::Cagri& c) -> sdk::Sonuc {
    onaylar.basladi.fetch_add(1);
    sdk::Sonuc s = zelmun::ornek::Onay(c);
    onaylar.bitti.fetch_add(1);
    return s;
  });
  sdk::Eklenti::Ic::Of(*e).onaySuresi = onaySuresi;
  return e;
}

// A source that counts what it hands over.
class SayanGirdi final : public sdk::Girdi {
 public:
  explicit SayanGirdi(std::string bayt) : ic_(std::move(bayt)) {}
  sdk::Sonuclu<std::size_t> Oku(std::span<char> t) override {
    auto r = ic_.Oku(t);
    alinan += r.Deger;
    return r;
  }
  std::size_t alinan = 0;

 private:
  sdk::BellekGirdi ic_;
};

// The frames of the input as the plugin reads them, and where each one ends: a
// one-byte buffer never reads ahead, so what was taken is exactly the frame.
struct Bolunmus {
  fz::AkisOkumasi okunan;
  std::vector<std::size_t> sonlar;
};

Bolunmus bol(const std::string& girdi) {
  SayanGirdi g(girdi);
  sdk::TamponluOkuyucu r(g, 1);
  Bolunmus b;
  for (;;) {
    auto [m, s] = sdk::oku(r);
    if (s) {
      b.okunan.son = s;
      return b;
    }
    b.okunan.mesajlar.push_back(std::move(m));
    b.sonlar.push_back(g.alinan);
  }
}

// Hands over the input one frame per read; before a frame goes out, `bekle` is told
// how many went out before it.
class AdimliGirdi final : public sdk::Girdi {
 public:
  AdimliGirdi(std::string bayt, const std::vector<std::size_t>& sonlar, std::function<void(std::size_t)> bekle)
      : ic_(std::move(bayt)), sonlar_(sonlar), bekle_(std::move(bekle)) {}
  sdk::Sonuclu<std::size_t> Oku(std::span<char> t) override {
    while (k_ < sonlar_.size() && konum_ >= sonlar_[k_]) bekle_(++k_);
    if (k_ < sonlar_.size()) t = t.first(std::min(t.size(), sonlar_[k_] - konum_));
    auto r = ic_.Oku(t);
    konum_ += r.Deger;
    return r;
  }

 private:
  sdk::BellekGirdi ic_;
  const std::vector<std::size_t>& sonlar_;
  std::function<void(std::size_t)> bekle_;
  std::size_t konum_ = 0;
  std::size_t k_ = 0;
};

// A reply as the pair of its id and what it says. Only what does not depend on
// timing is kept: an approval may be granted, refused, fail or time out, and the
// settings a "merhaba" sees depend on when its handler started.
using Yanit = std::pair<std::string, std::string>;
constexpr std::string_view parcaSonucu = R"(result {"parcaId":"p1"})";

std::string beklenenIcerik(const sdk::Mesaj& m) {
  if (m.Method == "zelmun/merhaba") return R"(result {"eklenti":"ornek","protokol":2})";
  if (m.Method == "zelmun/ping") return "result {}";
  if (m.Method == "merhaba") return "merhaba " + fz::utf8Duzelt(m.Params);
  if (m.Method == "parca") return std::string(parcaSonucu);
  if (m.Method == "onay") return "onay";
  return "error -32601 islem desteklenmiyor";
}

std::string icerik(const sdk::Mesaj& m) {
  if (m.Error) {
    const std::string& metin = m.Error->Mesaj;
    if (m.Error->Kod == sdk::KodIslemHatasi &&
        (metin == "sdk: zaman asimi" || metin == "sdk: gecersiz cerceve" || metin.starts_with("rpc "))) {
      return "onay";
    }
    return "error " + std::to_string(m.Error->Kod) + " " + metin;
  }
  if (m.Result == R"({"izin":true})" || m.Result == R"({"izin":false})") return "onay";
  const nlohmann::json j = nlohmann::json::parse(m.Result, nullptr, false);
  if (j.is_object() && j.size() == 3 && j.contains("ayar") && j["ayar"].is_string() && j.contains("veri") &&
      j["veri"].is_string() && j.value("mesaj", "") == "merhaba") {
    return "merhaba " + j["veri"].get<std::string>();
  }
  return "result " + m.Result;
}

// What the plugin must have written for an input, worked out from the frames alone.
struct Beklenen {
  std::vector<Yanit> yanitlar;  // one reply per id, the id as it is written back
  std::size_t parca = 0;        // "parca" calls: three chunks each
  std::size_t onay = 0;         // "onay" calls: one approval request each
};

Beklenen beklenen(const fz::AkisOkumasi& girdi) {
  Beklenen b;
  for (const sdk::Mesaj& m : girdi.mesajlar) {
    if (m.Method.empty()) continue;  // a response, or nothing at all: no reply
    if (m.Method == "parca") ++b.parca;
    if (m.Method == "onay") ++b.onay;
    if (!m.Id.empty() && m.Method != "zelmun/ayar") b.yanitlar.emplace_back(fz::sikistir(m.Id), beklenenIcerik(m));
  }
  return b;
}

// The output is nothing but frames with the library's exact header, back to back.
void cercevelerTam(std::string_view akis) {
  constexpr std::string_view bas = "Content-Length: ";
  while (!akis.empty()) {
    GEREK(akis.starts_with(bas));
    akis.remove_prefix(bas.size());
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < akis.size() && akis[i] >= '0' && akis[i] <= '9') n = n * 10 + static_cast<std::size_t>(akis[i++] - '0');
    GEREK(i > 0 && (i == 1 || akis[0] != '0'));
    GEREK(akis.substr(i, 4) == "\r\n\r\n");
    akis.remove_prefix(i + 4);
    GEREK(n <= akis.size() && n <= static_cast<std::size_t>(sdk::MaksMesaj));
    sdk::Mesaj m;
    GEREK(!sdk::json::mesajOku(akis.substr(0, n), m));
    akis.remove_prefix(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string girdi(reinterpret_cast<const char*>(veri), boy);
  const Bolunmus bolunmus = bol(girdi);
  const fz::AkisOkumasi& okunan = bolunmus.okunan;

  // How many approvals the first n frames ask for.
  std::vector<std::size_t> onayKadar{0};
  for (const sdk::Mesaj& m : okunan.mesajlar) onayKadar.push_back(onayKadar.back() + (m.Method == "onay"));

  Onaylar onaylar;
  auto e = ornek(onaylar);
  AdimliGirdi in(girdi, bolunmus.sonlar, [&](std::size_t n) {
    // Every approval of the frames read so far has asked and waits, or is over.
    // Bounded, so that a slow machine costs routed answers, not a hang.
    const auto sinir = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    while (std::chrono::steady_clock::now() < sinir) {
      const std::size_t basladi = onaylar.basladi.load();
      if (basladi == onayKadar[n] &&
          sdk::EklentiIc::bekleyenSayisi(*e) + onaylar.bitti.load() == basladi) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  fz::BellekCikti out;
  const sdk::Sorun son = e->Calistir(in, out);
  GEREK_AYRINTI(son == sdk::ErrCerceve || son == sdk::ErrGirdiSonu || son == sdk::ErrBeklenmedikSon, son.Error());
  GEREK(son == okunan.son);  // the plugin stopped where a plain reader stops
  GEREK(sdk::EklentiIc::bekleyenSayisi(*e) == 0);  // every approval withdrawn or answered
  GEREK(onaylar.basladi.load() == onaylar.bitti.load());

  const Beklenen b = beklenen(okunan);

  const std::string cikti = out.metin();
  cercevelerTam(cikti);
  const fz::AkisOkumasi yazilan = fz::hepsiniOku(cikti);
  GEREK(yazilan.son == sdk::ErrGirdiSonu);

  // Chunks carry no request id, so concurrent "parca" calls cannot be told apart;
  // but each sends chunk 0, 1, 2 and then its reply, so at every point of the output
  // there are at least as many chunks 0 as 1, as 2, as "parca" replies.
  static constexpr std::array<std::string_view, 3> parcalar = {
      R"({"id":"p1","sira":0,"toplam":3,"veri":"{\"sonuc\":\""})",
      R"({"id":"p1","sira":1,"toplam":3,"veri":"dosya"})",
      R"({"id":"p1","sira":2,"toplam":3,"veri":"\"}"})",
  };
  std::array<std::size_t, 4> sirada{};  // chunks 0, 1, 2, then replies of "parca"

  std::vector<Yanit> yanitlar;
  std::size_t onay = 0;
  for (const sdk::Mesaj& m : yazilan.mesajlar) {
    GEREK(m.JSONRPC == "2.0");
    if (m.Method == "zelmun/parca") {
      GEREK(m.Id.empty());
      const auto* p = std::find(parcalar.begin(), parcalar.end(), m.Params);
      GEREK_AYRINTI(p != parcalar.end(), m.Params);
      const auto n = static_cast<std::size_t>(p - parcalar.begin());
      ++sirada[n];
      GEREK(n == 0 || sirada[n - 1] >= sirada[n]);
    } else if (m.Method == "onay.iste") {
      GEREK(!m.Id.empty());
      GEREK(m.Params == R"({"tur":"demo"})");
      ++onay;
    } else {
      // A reply: an id, and a result or an error, never both.
      GEREK(m.Method.empty() && !m.Id.empty());
      GEREK(m.Result.empty() == (m.Error != nullptr));
      yanitlar.emplace_back(m.Id, icerik(m));
      if (yanitlar.back().second == parcaSonucu) {
        ++sirada[3];
        GEREK(sirada[2] >= sirada[3]);
      }
    }
  }
  GEREK(sirada[0] == b.parca && sirada[1] == b.parca && sirada[2] == b.parca);
  GEREK(onay == b.onay);

  std::vector<Yanit> beklenenler = b.yanitlar;
  std::sort(beklenenler.begin(), beklenenler.end());
  std::sort(yanitlar.begin(), yanitlar.end());
  GEREK(yanitlar == beklenenler);
  return 0;
}
