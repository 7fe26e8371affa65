// Replaying a session file into the inspector's state, without a process: the page's offline view.
#include "web/kayitli.h"

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::dene::web {

namespace {

// A member of a recorded line, when it has the type wanted; a file from elsewhere may not.
std::string metin(const nlohmann::json& j, const char* ad) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t sayi(const nlohmann::json& j, const char* ad, std::int64_t yoksa) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : yoksa;
}

}  // namespace

void KayitYukle(const sdk::Oturum& oturum, std::string dosya, Gozlem& g) {
  g.Kayittan(std::move(dosya));
  for (const sdk::OturumOlayi& o : oturum.Olaylar) {
    const auto an = Saat::time_point(std::chrono::microseconds(o.T));
    if (o.Olay == "cerceve") {
      sdk::Mesaj m;
      const bool mesajVar = !sdk::CerceveCoz(o.Bayt, m);
      g.Cerceve(o.Giden ? konak::Yon::Giden : konak::Yon::Gelen, o.Bayt, mesajVar ? &m : nullptr, an, o.T / 1000);
      if (!o.Giden && mesajVar && m.Id.empty() && m.Method == "zelmun/parca") g.Parca(m.Params);
    } else if (o.Olay == "stderr") {
      g.StderrSatiri(o.Bayt);
    } else if (o.Olay == "basladi") {
      std::vector<std::string> komut;
      if (const auto it = o.Ek.find("komut"); it != o.Ek.end() && it->is_array()) {
        for (const auto& a : *it) {
          if (a.is_string()) komut.push_back(a.get<std::string>());
        }
      }
      g.Basladi(komut, static_cast<int>(sayi(o.Ek, "pid", 0)));
    } else if (o.Olay == "elsikis") {
      g.Tanitildi(metin(o.Ek, "eklenti"), sayi(o.Ek, "protokol", 0), metin(o.Ek, "hata"));
    } else if (o.Olay == "ayar") {
      if (const auto it = o.Ek.find("ayar"); it != o.Ek.end()) {
        g.AyarGonderildi(it->is_string() ? it->get<std::string>() : it->dump());
      }
    } else if (o.Olay == "cikis") {
      konak::Cikis c;
      c.Kod = static_cast<int>(sayi(o.Ek, "kod", -1));
      c.Sinyal = static_cast<int>(sayi(o.Ek, "sinyal", 0));
      g.Bitti(c, {}, {});
    }
  }
  g.Tik();  // the latency figures, from the recorded replies
}

}  // namespace zelmun::dene::web
