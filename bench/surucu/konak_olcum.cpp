// The rows measured through the host-side library, to see what its generality costs
// next to the lean client.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "olcum.h"
#include "zelmun/konak/konak.h"

namespace surucu {
namespace {

namespace konak = zelmun::konak;
using namespace std::chrono_literals;

void sonucDenetle(const zelmun::sdk::Sonuclu<zelmun::sdk::Mesaj>& r) {
  if (r.Sorun) dur("konak: " + r.Sorun.Error());
  if (r.Deger.Error || r.Deger.Result.empty()) dur("konak: a reply without a result");
}

}  // namespace

std::string kayitDosyasi;

std::unique_ptr<konak::Konak> konakBaslat(const std::vector<std::string>& komut) {
  konak::Secenekler s;
  s.Komut = komut;
  if (!kayitDosyasi.empty()) {
    auto [y, err] = zelmun::sdk::OturumYazici::Ac(kayitDosyasi);
    if (err) dur(err.Error());
    s.Tutanak = std::move(y);
  }
  s.StderrSatiri = [](std::string_view) {};
  CocukCekirdegi c;
  auto [k, err] = konak::Konak::Baslat(std::move(s));
  if (err) dur(err.Error());
  return std::move(k);
}

Olcum konakAdimAdim(konak::Konak& k, std::string_view method, std::string_view params, const Zaman& z) {
  return adimlarla(k.Pid(), z, [&] { sonucDenetle(k.Cagir(std::string(method), std::string(params), 30s)); });
}

Olcum konakHatta(konak::Konak& k, std::string_view method, std::string_view params, std::size_t pencere,
                  const Zaman& z) {
  // Requests go out in batches through `IsteHepsi`, one write(2) each, in batches
  // as large as the lean client's; the writer hands each batch's replies-to-be to
  // this thread, which waits for them in order. At most `pencere` are in flight.
  const std::size_t parti = std::min<std::size_t>(std::max<std::size_t>(pencere / 4, 1), 64);
  const std::vector<konak::Istek> istekler(parti, konak::Istek{std::string(method), std::string(params)});
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::vector<konak::Yanit>> yolda;  // guarded by mu
  bool durdur = false;                          // guarded by mu
  bool bitti = false;                           // guarded by mu
  std::size_t ucusta = 0;                       // guarded by mu: requests sent and not yet answered

  std::thread yazici([&] {
    for (;;) {
      {
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return durdur || ucusta + parti <= pencere; });
        if (durdur) break;
      }
      auto [c, s] = k.IsteHepsi(istekler);
      if (s) dur("konak: " + s.Error());
      bool uyandir;
      {
        std::lock_guard lk(mu);
        uyandir = yolda.empty();
        ucusta += c.size();
        yolda.push_back(std::move(c));
      }
      if (uyandir) cv.notify_all();
    }
    {
      std::lock_guard lk(mu);
      bitti = true;
    }
    cv.notify_all();
  });

  Evre e(k.Pid(), z);
  std::vector<konak::Yanit> parca;
  for (;;) {
    {
      std::unique_lock lk(mu);
      const bool uyandir = ucusta + parti > pencere;
      ucusta -= parca.size();
      if (uyandir && ucusta + parti <= pencere) cv.notify_all();
      cv.wait(lk, [&] { return !yolda.empty() || bitti; });
      if (yolda.empty()) break;  // bitti, and every reply taken
      parca = std::move(yolda.front());
      yolda.pop_front();
    }
    bool son = false;
    for (const konak::Yanit& c : parca) {
      sonucDenetle(c.Bekle(30s));
      son = e.Say() || son;
    }
    if (son) {
      {
        std::lock_guard lk(mu);
        durdur = true;
      }
      cv.notify_all();
    }
  }
  yazici.join();
  return e.Sonuc();
}

Olcum konakBuyuk(konak::Konak& k, const std::string& params, const Zaman& z) {
  auto ilk = k.Cagir("merhaba", params, 30s);
  sonucDenetle(ilk);
  // The library sends the params byte for byte, so the plugin echoes them as they are.
  yankiDenetle(ilk.Deger.Result, params);
  const std::size_t boy = ilk.Deger.Result.size();
  Olcum s = adimlarla(k.Pid(), z, [&] {
    auto r = k.Cagir("merhaba", params, 30s);
    sonucDenetle(r);
    if (r.Deger.Result.size() != boy) dur("konak: a large reply changed its size");
  });
  // MB/s of params; round trips of this row are not reported.
  s.hiz *= static_cast<double>(params.size()) / 1e6;
  s.medyanUs = s.p99Us = 0;
  return s;
}

}  // namespace surucu
