// The rows measured with the lean client.
#include "olcum.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace surucu {
namespace {

// Appends the code point `c` as UTF-8.
void utf8Ekle(std::string& o, std::uint32_t c) {
  if (c < 0x80) {
    o += static_cast<char>(c);
  } else if (c < 0x800) {
    o += static_cast<char>(0xC0 | (c >> 6));
    o += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    o += static_cast<char>(0xE0 | (c >> 12));
    o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    o += static_cast<char>(0xF0 | (c >> 18));
    o += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    o += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    o += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool hex4(std::string_view s, std::size_t p, std::uint32_t& c) {
  if (p + 4 > s.size()) return false;
  const auto r = std::from_chars(s.data() + p, s.data() + p + 4, c, 16);
  return r.ec == std::errc() && r.ptr == s.data() + p + 4;
}

// Decodes the JSON string whose first byte after the opening quote is at `p`.
bool dizgiCoz(std::string_view s, std::size_t p, std::string& o) {
  while (p < s.size()) {
    const char c = s[p++];
    if (c == '"') return true;
    if (c != '\\') {
      o += c;
      continue;
    }
    if (p >= s.size()) return false;
    const char e = s[p++];
    switch (e) {
      case '"': o += '"'; break;
      case '\\': o += '\\'; break;
      case '/': o += '/'; break;
      case 'b': o += '\b'; break;
      case 'f': o += '\f'; break;
      case 'n': o += '\n'; break;
      case 'r': o += '\r'; break;
      case 't': o += '\t'; break;
      case 'u': {
        std::uint32_t k = 0;
        if (!hex4(s, p, k)) return false;
        p += 4;
        if (k >= 0xD800 && k < 0xDC00 && p + 6 <= s.size() && s[p] == '\\' && s[p + 1] == 'u') {
          std::uint32_t d = 0;
          if (hex4(s, p + 2, d) && d >= 0xDC00 && d < 0xE000) {
            k = 0x10000 + ((k - 0xD800) << 10) + (d - 0xDC00);
            p += 6;
          }
        }
        utf8Ekle(o, k);
        break;
      }
      default: return false;
    }
  }
  return false;
}

// The reply to request `id` carries a result. Both programs measured write "jsonrpc"
// and "id" first, which the quick test relies on; anything else is looked at whole.
void sonucDenetle(std::string_view g, std::int64_t id) {
  constexpr std::string_view bas = R"({"jsonrpc":"2.0","id":)";
  constexpr std::string_view sonuc = R"(,"result":)";
  if (g.substr(0, bas.size()) == bas) {
    std::int64_t n = -1;
    const auto r = std::from_chars(g.data() + bas.size(), g.data() + g.size(), n);
    const std::size_t p = static_cast<std::size_t>(r.ptr - g.data());
    if (r.ec == std::errc() && n == id && g.substr(p, sonuc.size()) == sonuc) return;
  } else if (idBul(g) == id && g.find(R"("error")") == std::string_view::npos && g.find(R"("result")") != std::string_view::npos) {
    return;
  }
  dur("unexpected reply to request " + std::to_string(id) + ": " + std::string(g.substr(0, 200)));
}

}  // namespace

double yuzdelik(std::vector<std::uint32_t>& v, double q) {
  if (v.empty()) return 0;
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

void CpuSayaci::basla() {
  cocuk0_ = cpuNs(cocuk_);
  surucu0_ = cpuNs(::getpid());
}

void CpuSayaci::bitir(std::uint64_t n, Olcum& o) const {
  const double cocuk = static_cast<double>(cpuNs(cocuk_) - cocuk0_);
  const double surucu = static_cast<double>(cpuNs(::getpid()) - surucu0_);
  o.cpuUs = n ? cocuk / 1000 / static_cast<double>(n) : 0;
  o.surucuUs = n ? surucu / 1000 / static_cast<double>(n) : 0;
}

bool Evre::Say() {
  ++a_;
  if (faz_ == Faz::Bosaltma) return false;
  const auto simdi = Saat::now();
  if (faz_ == Faz::Isinma && simdi >= isinmaSon_) {
    faz_ = Faz::Olcme;
    cpu_.basla();
    t0_ = Saat::now();
    a0_ = a_;
  } else if (faz_ == Faz::Olcme && simdi >= t0_ + sureden(sure_)) {
    faz_ = Faz::Bosaltma;
    t1_ = simdi;
    a1_ = a_;
    cpu_.bitir(a1_ - a0_, s_);
    return true;
  }
  return false;
}

Olcum Evre::Sonuc() const {
  Olcum s = s_;
  s.hiz = static_cast<double>(a1_ - a0_) / saniye(t1_ - t0_);
  return s;
}

std::string buyukParams(std::size_t boy) {
  // One unit is 57 bytes of raw JSON: two escaped quotes (2 bytes each here, 4 once
  // echoed in a string), two `<` and two `>`.
  constexpr std::string_view birim = R"(<a href=\"/x\">merhaba dunya, bu bir deneme metnidir</a> )";
  std::string p = R"({"metin":")";
  const std::size_t govde = boy - p.size() - 2;
  while (p.size() + birim.size() <= 10 + govde) p += birim;
  p.append(10 + govde - p.size(), 'x');
  p += "\"}";
  return p;
}

std::string gercekciParams(std::size_t boy) {
  // JSON string text, escapes as they stand in the params. `~` and the letter after
  // it stand for one non-ASCII character (the sources stay ASCII): see `harf`.
  constexpr std::string_view cumleler[] = {
      R"(Bu sabah ~o~gretmen \"~cal~i~skan\" diye seslendi ve s~in~ifa <b>yeni</b> bir kitap getirdi.\n)",
      R"(Gece yar~is~i ~- herkes uyurken ~- kedi bah~cedeki duvar~in ~ust~unde sessizce y~ur~ud~u.\t)",
      R"(<p class=\"fiyat\">Toplam: 12,50 ~e &amp; KDV dahil, kargo ~ucretsiz</p>\n)",
      R"(Dosya yolu C:\\Belgeler\\rapor_~subat.txt a~c~ilamad~i~.\n)",
      R"(\t~Ine ile kuyu kazmak ~(sab~ir~) ister; bu i~s uzun s~urer ama sonunda biter.\n)",
      R"(<i>G~ozl~uk</i> &lt;yeni&gt; ~ur~unler aras~inda: ~canta, ~semsiye ve ayakkab~i var.\n)",
      R"(Toplant~i saat 14:30'da, ikinci kattaki salonda yap~ilacak; herkes gelsin.\n)",
  };
  auto harf = [](char c) -> std::string_view {
    switch (c) {
      case 'g': return "\xC4\x9F";          // g with breve
      case 'u': return "\xC3\xBC";          // u with diaeresis
      case 's': return "\xC5\x9F";          // s with cedilla
      case 'i': return "\xC4\xB1";          // dotless i
      case 'o': return "\xC3\xB6";          // o with diaeresis
      case 'c': return "\xC3\xA7";          // c with cedilla
      case 'I': return "\xC4\xB0";          // capital I with dot
      case '-': return "\xE2\x80\x94";      // em dash
      case 'e': return "\xE2\x82\xAC";      // euro sign
      case '.': return "\xE2\x80\xA6";      // ellipsis
      case '(': return "\xE2\x80\x9C";      // left double quotation mark
      case ')': return "\xE2\x80\x9D";      // right double quotation mark
      default: return "?";
    }
  };
  std::vector<std::string> metin;
  for (const std::string_view c : cumleler) {
    std::string m;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i] == '~' && i + 1 < c.size()) {
        m += harf(c[++i]);
      } else {
        m += c[i];
      }
    }
    metin.push_back(std::move(m));
  }
  std::string p = R"({"metin":")";
  const std::size_t sinir = boy - 2;  // room for the closing quote and brace
  for (std::size_t i = 0; p.size() + metin[i % metin.size()].size() <= sinir; ++i) p += metin[i % metin.size()];
  p.append(sinir - p.size(), 'x');
  p += "\"}";
  return p;
}

void yankiDenetle(std::string_view govde, std::string_view params) {
  const std::size_t v = govde.find(R"("veri":")");
  if (v == std::string_view::npos) dur("the reply has no \"veri\": " + std::string(govde.substr(0, 200)));
  std::string cozulen;
  cozulen.reserve(params.size());
  if (!dizgiCoz(govde, v + 8, cozulen)) dur("the reply's \"veri\" is not a JSON string");
  if (cozulen != params) dur("the reply's \"veri\" does not echo the params");
  if (govde.find(R"("mesaj":"merhaba")") == std::string_view::npos) dur("the reply has no \"mesaj\"");
}

Istemci::Istemci(const std::vector<std::string>& komut) : s(baslat(komut)), k(s.cikti), r(k) {}

Istemci::~Istemci() { bitir(s); }

std::string_view Istemci::cagir(std::string_view method, std::string_view params) {
  t.clear();
  const std::int64_t id = sonrakiId++;
  istekEkle(t, id, method, params);
  hepsiniYaz(s.girdi, t);
  std::string_view g;
  if (!r.Sonraki(g)) dur("the plugin's output ended");
  sonucDenetle(g, id);
  return g;
}

Olcum adimAdim(Istemci& o, std::string_view method, std::string_view params, const Zaman& z) {
  return adimlarla(o.s.pid, z, [&] { (void)o.cagir(method, params); });
}

Olcum hatta(Istemci& o, std::string_view method, std::string_view params, std::size_t pencere, const Zaman& z) {
  // Requests go out in batches, one write(2) each, so the writer never makes the
  // plugin read one frame at a time; with a window the batch is a quarter of it.
  const std::size_t parti = pencere ? std::max<std::size_t>(pencere / 4, 1) : 64;
  const bool sirali = method.starts_with("zelmun/");  // built-ins are answered in order
  const std::int64_t ilkId = o.sonrakiId;
  std::atomic<bool> durdur{false};
  std::atomic<bool> bitti{false};
  std::atomic<std::uint64_t> gonderilen{0};
  std::atomic<std::uint64_t> alinan{0};

  std::thread yazici([&] {
    std::string t;
    std::int64_t id = ilkId;
    std::uint64_t yerel = 0;
    while (!durdur.load(std::memory_order_relaxed)) {
      if (pencere) {
        for (;;) {
          const std::uint64_t a = alinan.load(std::memory_order_acquire);
          if (durdur.load(std::memory_order_relaxed) || yerel - a + parti <= pencere) break;
          alinan.wait(a, std::memory_order_acquire);
        }
        if (durdur.load(std::memory_order_relaxed)) break;
      }
      t.clear();
      for (std::size_t i = 0; i < parti; ++i) istekEkle(t, id++, method, params);
      hepsiniYaz(o.s.girdi, t);
      yerel += parti;
      gonderilen.store(yerel, std::memory_order_release);
    }
    // A last ping closes the run: its reply is the one the reader waits for last.
    t.clear();
    istekEkle(t, id++, "zelmun/ping");
    gonderilen.store(yerel + 1, std::memory_order_release);
    bitti.store(true, std::memory_order_release);
    hepsiniYaz(o.s.girdi, t);
  });

  Evre e(o.s.pid, z);
  for (;;) {
    std::string_view g;
    if (!o.r.Sonraki(g)) dur("the plugin's output ended");
    const std::int64_t id = ilkId + static_cast<std::int64_t>(e.Sayi());
    if (sirali) {
      sonucDenetle(g, id);
    } else {
      const std::int64_t n = idBul(g);
      if (n < ilkId) dur("reply with an unknown id: " + std::string(g.substr(0, 200)));
      sonucDenetle(g, n);
    }
    if (e.Say()) durdur.store(true, std::memory_order_relaxed);
    const std::uint64_t a = e.Sayi();
    alinan.store(a, std::memory_order_release);
    if (e.Bosaltma()) {
      alinan.notify_one();
      if (bitti.load(std::memory_order_acquire) && a == gonderilen.load(std::memory_order_acquire)) break;
      continue;
    }
    if (pencere && gonderilen.load(std::memory_order_relaxed) - a + parti <= pencere) alinan.notify_one();
  }
  yazici.join();
  o.sonrakiId = ilkId + static_cast<std::int64_t>(e.Sayi());
  return e.Sonuc();
}

Olcum buyuk(Istemci& o, const std::string& params, const Zaman& z) {
  // The reply's size, less the digits of its id, which grow as the ids do.
  auto boyu = [&](std::string_view g) { return g.size() - std::to_string(o.sonrakiId - 1).size(); };
  const std::size_t boy = boyu(o.cagir("merhaba", params));
  yankiDenetle(o.cagir("merhaba", params), params);
  Olcum s = adimlarla(o.s.pid, z, [&] {
    if (boyu(o.cagir("merhaba", params)) != boy) dur("a large reply changed its size");
  });
  // MB/s of params; round trips of this row are not reported.
  s.hiz *= static_cast<double>(params.size()) / 1e6;
  s.medyanUs = s.p99Us = 0;
  return s;
}

double baslangicMs(const std::vector<std::string>& komut, int kez) {
  std::vector<std::uint32_t> us;
  std::string t;
  istekEkle(t, 1, "zelmun/merhaba");
  for (int i = 0; i < kez; ++i) {
    const auto t0 = Saat::now();
    Surec s = baslat(komut);
    hepsiniYaz(s.girdi, t);
    FdKaynak k(s.cikti);
    YanitOkuyucu r(k);
    std::string_view g;
    if (!r.Sonraki(g)) dur("no handshake reply");
    const auto t1 = Saat::now();
    sonucDenetle(g, 1);
    if (g.find(R"("protokol":2)") == std::string_view::npos) dur("bad handshake reply: " + std::string(g));
    us.push_back(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()));
    bitir(s);
  }
  return yuzdelik(us, 0.5) / 1000;
}

namespace {

// The largest params of one character whose echo, a JSON string holding the params
// string, still fits in one frame: the reply body is the params and 80 bytes at
// most (ids stay below 100 here).
std::string dortMiBParams(char c) {
  constexpr std::size_t maksMesaj = 4194304;
  return '"' + std::string(maksMesaj - 80, c) + '"';
}

// A started program after its handshake and a ping, left alone for a moment so that
// its idle RSS can be read.
void bosaAl(Istemci& o) {
  (void)o.cagir("zelmun/merhaba");
  (void)o.cagir("zelmun/ping");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

double rssMiB(pid_t pid, const char* ne) { return static_cast<double>(durumKiB(pid, ne)) / 1024; }

}  // namespace

RssSonucu rss(const std::vector<std::string>& komut) {
  Istemci o(komut);
  bosaAl(o);
  RssSonucu s;
  s.bosMiB = rssMiB(o.s.pid, "VmRSS");
  const std::string params = dortMiBParams('a');
  // Eight, one at a time: memory that a worker's allocator keeps after a request
  // counts in the peak. (The pool hands each to the worker that was idle last, so
  // one worker usually serves them all; four at once would count four workers.)
  for (int i = 0; i < 8; ++i) {
    const std::string_view g = o.cagir("merhaba", params);
    if (g.size() < params.size()) dur("a 4 MiB request was not echoed");
  }
  s.tepeMiB = rssMiB(o.s.pid, "VmHWM");
  s.istekMiB = static_cast<double>(o.t.size()) / (1024.0 * 1024.0);
  return s;
}

namespace {

// Four "merhaba" requests with `params`, written at once by a thread; `yanit`
// checks each reply body.
template <class F>
void dortBirden(Istemci& o, const std::string& params, F&& yanit) {
  constexpr int kac = 4;
  const std::int64_t ilk = o.sonrakiId;
  std::string t;
  for (int i = 0; i < kac; ++i) istekEkle(t, o.sonrakiId++, "merhaba", params);
  // Written from a thread: a program that answers one while the others are still
  // being written blocks on its reply until this one reads it.
  std::thread yazici([&] { hepsiniYaz(o.s.girdi, t); });
  bool geldi[kac] = {};
  for (int i = 0; i < kac; ++i) {
    std::string_view g;
    if (!o.r.Sonraki(g)) dur("the plugin's output ended");
    const std::int64_t id = idBul(g);
    if (id < ilk || id >= ilk + kac || geldi[id - ilk]) dur("reply with an unexpected id: " + std::string(g.substr(0, 200)));
    geldi[id - ilk] = true;
    yanit(g, id);
  }
  yazici.join();
}

}  // namespace

AsiriSonucu yankiRss(const std::vector<std::string>& komut) {
  Istemci o(komut);
  bosaAl(o);
  AsiriSonucu s;
  s.bosMiB = rssMiB(o.s.pid, "VmRSS");
  const std::string params = dortMiBParams('a');  // as in the peak row
  dortBirden(o, params, [&](std::string_view g, std::int64_t) {
    if (g.find(R"("result")") == std::string_view::npos || g.size() < params.size()) {
      dur("a 4 MiB request was not echoed: " + std::string(g.substr(0, 200)));
    }
  });
  s.tepeMiB = rssMiB(o.s.pid, "VmHWM");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  s.sonraMiB = rssMiB(o.s.pid, "VmRSS");
  return s;
}

AsiriSonucu asiriRss(const std::vector<std::string>& komut) {
  Istemci o(komut);
  bosaAl(o);
  AsiriSonucu s;
  s.bosMiB = rssMiB(o.s.pid, "VmRSS");

  // The request fits a frame; its echo, six bytes per `<` once escaped, does not.
  const std::string params = dortMiBParams('<');
  // The floor does not escape `<`: it answers with the echo.
  dortBirden(o, params, [&](std::string_view g, std::int64_t id) {
    const std::string hata = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                             R"(,"error":{"code":-32000,"message":"sonuc kodlanamadi"}})";
    if (g != hata && (g.find(R"("result")") == std::string_view::npos || g.size() < params.size())) {
      dur("a 4 MiB request of `<` got neither its echo nor the error: " + std::string(g.substr(0, 200)));
    }
  });
  s.tepeMiB = rssMiB(o.s.pid, "VmHWM");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  s.sonraMiB = rssMiB(o.s.pid, "VmRSS");
  return s;
}

}  // namespace surucu
