// The driver measured on its own: how fast it takes in canned replies, from memory,
// through a pipe, and from a child process, with the lean client and with the
// host-side library. Each must be far above what any plugin answers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "olcum.h"
#include "zelmun/konak/konak.h"

namespace surucu {
namespace {

using namespace std::chrono_literals;

// `n` reply frames with ids 1..n, each with the result `sonuc`.
std::string yanitlar(std::int64_t n, std::string_view sonuc) {
  std::string t;
  for (std::int64_t id = 1; id <= n; ++id) {
    char sayi[24];
    const std::string_view s(sayi, static_cast<std::size_t>(std::to_chars(sayi, sayi + sizeof sayi, id).ptr - sayi));
    const std::string govde = std::string(R"({"jsonrpc":"2.0","id":)").append(s).append(R"(,"result":)").append(sonuc) + '}';
    t += "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + govde;
  }
  return t;
}

// Reads `toplam` replies, checking each id as the pipelined rows do; replies/s,
// timed from the first reply on, so a child's start is not counted.
double tuket(Kaynak& k, std::int64_t blok, std::int64_t toplam) {
  YanitOkuyucu r(k);
  Saat::time_point t0;
  for (std::int64_t i = 0; i < toplam; ++i) {
    std::string_view g;
    if (!r.Sonraki(g)) dur("self-test: the canned replies ended early");
    if (idBul(g) != i % blok + 1) dur("self-test: wrong id");
    if (i == 0) t0 = Saat::now();
  }
  return static_cast<double>(toplam - 1) / saniye(Saat::now() - t0);
}

constexpr std::string_view merhabaSonucu = R"({"ayar":"","mesaj":"merhaba","veri":"{\"a\":1}"})";

}  // namespace

int hazirYanitVer(std::int64_t n) {
  const std::string t = yanitlar(n, "{}");
  char b[65536];
  while (::read(0, b, sizeof b) > 0) {
  }
  for (std::string_view v = t; !v.empty();) {
    const std::size_t k = std::min<std::size_t>(v.size(), 65536);
    hepsiniYaz(1, v.substr(0, k));
    v.remove_prefix(k);
  }
  return 0;
}

OzTest ozTest(const std::string& kendi, double olcek) {
  OzTest o;
  olcek = std::min(olcek, 1.0);
  auto kac = [&](std::int64_t tam, std::int64_t enAz) {
    return std::max(enAz, static_cast<std::int64_t>(static_cast<double>(tam) * olcek));
  };
  constexpr std::int64_t blok = 10000;
  const std::int64_t tur = kac(100, 2);
  {
    const std::string t = yanitlar(blok, "{}");
    BellekKaynak k(t, 65536, tur);
    o.bellekPing = tuket(k, blok, blok * tur);
  }
  {
    const std::string t = yanitlar(blok, merhabaSonucu);
    BellekKaynak k(t, 65536, tur);
    o.bellekMerhaba = tuket(k, blok, blok * tur);
  }
  {
    // A 1 MiB params echo as the plugin writes it, `<` and `>` as \u escapes.
    const std::string params = buyukParams(1 << 20);
    std::string veri;
    for (const char c : params) {
      if (c == '"' || c == '\\') {
        veri += '\\';
        veri += c;
      } else if (c == '<') {
        veri += "\\u003c";
      } else if (c == '>') {
        veri += "\\u003e";
      } else {
        veri += c;
      }
    }
    const std::string t = yanitlar(1, R"({"ayar":"","mesaj":"merhaba","veri":")" + veri + "\"}");
    const std::int64_t kez = kac(300, 3);
    BellekKaynak k(t, 65536, kez);
    YanitOkuyucu r(k);
    std::string_view g;
    if (!r.Sonraki(g)) dur("self-test: no large reply");
    yankiDenetle(g, params);
    const std::size_t boy = g.size();
    const auto t0 = Saat::now();
    for (std::int64_t i = 1; i < kez; ++i) {
      if (!r.Sonraki(g) || g.size() != boy || idBul(g) != 1) dur("self-test: bad large reply");
    }
    o.bellekBuyukMBs = static_cast<double>((kez - 1) * static_cast<std::int64_t>(params.size())) / saniye(Saat::now() - t0) / 1e6;
  }
  {
    int f[2];
    if (::pipe2(f, O_CLOEXEC) != 0) dur("self-test: pipe2");
    const std::string t = yanitlar(blok, "{}");
    std::thread yazici([&] {
      for (std::int64_t i = 0; i < tur; ++i) hepsiniYaz(f[1], t);
      ::close(f[1]);
    });
    FdKaynak k(f[0]);
    o.boruPing = tuket(k, blok, blok * tur);
    yazici.join();
    ::close(f[0]);
  }
  const std::int64_t cocukYanit = kac(200000, 1000);
  const std::vector<std::string> komut = {kendi, "--hazir-yanit", std::to_string(cocukYanit)};
  {
    Surec s = baslat(komut);
    ::close(s.girdi);
    s.girdi = -1;
    FdKaynak k(s.cikti);
    o.cocukYalin = tuket(k, cocukYanit, cocukYanit);
    bitir(s);
  }
  {
    auto k = konakBaslat(komut);
    std::vector<zelmun::konak::Yanit> cevaplar;
    cevaplar.reserve(cocukYanit);
    for (std::int64_t i = 0; i < cocukYanit; ++i) {
      auto [c, s] = k->Iste("zelmun/ping");
      if (s) dur("self-test: konak: " + s.Error());
      cevaplar.push_back(std::move(c));
    }
    // The child answers only once its input has ended, so every request is pending
    // before the first reply arrives.
    const auto t0 = Saat::now();
    (void)k->GirdiyiKapat();
    for (const auto& c : cevaplar) {
      auto r = c.Bekle(30s);
      if (r.Sorun || r.Deger.Result != "{}") dur("self-test: konak: bad reply");
    }
    o.cocukKonak = static_cast<double>(cocukYanit) / saniye(Saat::now() - t0);
  }
  return o;
}

}  // namespace surucu
