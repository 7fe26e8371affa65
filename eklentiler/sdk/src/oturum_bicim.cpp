// Session files: each event as one JSON line, read back and checked, and the writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>

#include "base64.h"
#include "cerceve_ic.h"
#include "json.h"
#include "json_tara.h"
#include "kilit.h"
#include "zelmun/sdk/cozucu.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun::sdk {
namespace {

using Saat = std::chrono::steady_clock;

// The first line's member that names the format; its value is the version.
constexpr const char* bicimAdi = "zelmun-oturum";
// The largest file read: what the writer's default limit lets through, with room.
constexpr std::uint64_t maksDosya = OturumYazici::VarsayilanMaksBayt * 2;
// The writer's buffer is written out once it holds this much.
constexpr std::size_t tamponSiniri = 64 * 1024;

bool utf8Mi(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* son = p + s.size();
  while (p != son) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const int n = json::utf8Uzunluk(p, son);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// `ad` as a JSON string when the bytes are UTF-8, else `ad`64 as base64: the bytes
// come back exactly either way, and a person reads the usual case.
void baytUyesi(std::string& satir, std::string_view ad, std::string_view bayt) {
  satir += ",\"";
  satir += ad;
  if (utf8Mi(bayt)) {
    satir += "\":";
    json::dizgiYaz(satir, bayt);
  } else {
    satir += "64\":\"";
    satir += base64Yaz(bayt);
    satir += '"';
  }
}

// The header this library writes for a body of `n` bytes, written into `yer`.
std::string_view olagan(std::size_t n, char (&yer)[maksBaslik]) noexcept {
  return {yer, static_cast<std::size_t>(baslikYaz(yer, n) - yer)};
}

// Where a frame's header ends, as the frame decoder reads it; the whole frame when
// the decoder does not take it as one (a bad frame is kept as it came, all header).
std::size_t baslikSonu(std::string_view c) {
  CerceveCozucu z;
  const CerceveCozucu::Sonuc s = z.Coz(c);
  return s.Hal == CerceveCozucu::Hal::Tam ? static_cast<std::size_t>(s.Govde.data() - c.data()) : c.size();
}

void ekYaz(std::string& satir, const nlohmann::json& ek) {
  if (!ek.is_object()) return;
  for (const auto& [ad, deger] : ek.items()) {
    satir += ',';
    json::dizgiYaz(satir, ad);
    satir += ':';
    if (json::degerYaz(satir, deger)) satir += "null";  // NaN and the like: nothing a reader could take
  }
}

// Everything after "t": the rest of an event's line, LF included.
std::string satirGovdesi(std::string_view olay, bool giden, std::string_view bayt, const nlohmann::json& ek) {
  std::string s;
  s.reserve(bayt.size() + bayt.size() / 8 + 64);
  s += ",\"olay\":";
  json::dizgiYaz(s, olay);
  if (olay == "cerceve") {
    s += giden ? R"(,"yon":"giden")" : R"(,"yon":"gelen")";
    const std::size_t b = baslikSonu(bayt);
    const std::string_view baslik = bayt.substr(0, b);
    char yer[maksBaslik];
    if (baslik != olagan(bayt.size() - b, yer)) baytUyesi(s, "baslik", baslik);
    baytUyesi(s, "govde", bayt.substr(b));
  } else if (olay == "stderr") {
    baytUyesi(s, "satir", bayt);
  }
  ekYaz(s, ek);
  s += "}\n";
  return s;
}

Sorun satirHatasi(std::size_t no, const std::string& neden) {
  return Sorun::Yeni("sdk: oturum: satir " + std::to_string(no) + ": " + neden);
}

// Takes the member `ad` (or `ad`64) out of `j` as bytes; false when it is there but
// not a string, or not base64.
bool baytAl(nlohmann::json& j, const std::string& ad, std::optional<std::string>& bayt, std::string& neden) {
  if (auto it = j.find(ad); it != j.end()) {
    if (!it->is_string()) {
      neden = "\"" + ad + "\" bir dizgi degil";
      return false;
    }
    bayt = it->get<std::string>();
    j.erase(it);
  }
  if (auto it = j.find(ad + "64"); it != j.end()) {
    std::optional<std::string> c;
    if (it->is_string()) c = base64Coz(it->get_ref<const std::string&>());
    if (!c || bayt) {
      neden = "\"" + ad + "64\" gecerli bir base64 dizgisi degil ya da \"" + ad + "\" ile birlikte";
      return false;
    }
    bayt = std::move(c);
    j.erase(it);
  }
  return true;
}

Sonuclu<OturumOlayi> olayOku(std::string_view satir, std::size_t no) {
  auto [j, err] = JsonOku(satir);
  if (err || !j.is_object()) return {{}, satirHatasi(no, "tek bir JSON nesnesi degil")};
  OturumOlayi o;
  const auto t = j.find("t");
  if (t == j.end() || !t->is_number_integer()) return {{}, satirHatasi(no, "\"t\" bir tamsayi degil")};
  o.T = t->get<std::int64_t>();
  j.erase(t);
  const auto olay = j.find("olay");
  if (olay == j.end() || !olay->is_string() || olay->get_ref<const std::string&>().empty()) {
    return {{}, satirHatasi(no, "\"olay\" yok")};
  }
  o.Olay = olay->get<std::string>();
  j.erase(olay);
  std::string neden;
  if (o.Olay == "cerceve") {
    const auto yon = j.find("yon");
    if (yon == j.end() || (*yon != "giden" && *yon != "gelen")) {
      return {{}, satirHatasi(no, "\"yon\" \"giden\" ya da \"gelen\" degil")};
    }
    o.Giden = *yon == "giden";
    j.erase(yon);
    std::optional<std::string> baslik, govde;
    if (!baytAl(j, "baslik", baslik, neden) || !baytAl(j, "govde", govde, neden)) return {{}, satirHatasi(no, neden)};
    if (!govde) return {{}, satirHatasi(no, "cercevenin \"govde\" uyesi yok")};
    char yer[maksBaslik];
    o.Bayt = baslik ? *baslik : std::string(olagan(govde->size(), yer));
    o.Bayt += *govde;
  } else if (o.Olay == "stderr") {
    std::optional<std::string> s;
    if (!baytAl(j, "satir", s, neden)) return {{}, satirHatasi(no, neden)};
    if (!s) return {{}, satirHatasi(no, "\"satir\" uyesi yok")};
    o.Bayt = std::move(*s);
  }
  o.Ek = std::move(j);
  return {std::move(o), {}};
}

// The raw text of the last member `ad` of the object `satir`, its key spelt without
// escapes, as the writer spells it; nothing when there is none before the text stops
// being an object.
std::optional<std::string_view> uyeMetni(std::string_view satir, std::string_view ad) {
  const char* son = satir.data() + satir.size();
  const char* p = json::boslukAtla(satir.data(), son);
  if (p == son || *p != '{') return std::nullopt;
  std::optional<std::string_view> bulunan;
  for (p = json::boslukAtla(p + 1, son); p < son && *p == '"';) {
    const char* a = p;
    if (!(p = json::degerAtla(p, son))) break;
    const std::string_view anahtar(a, static_cast<std::size_t>(p - a));
    p = json::boslukAtla(p, son);
    if (p == son || *p != ':') break;
    const char* d = json::boslukAtla(p + 1, son);
    if (!(p = json::degerAtla(d, son))) break;
    if (anahtar.size() == ad.size() + 2 && anahtar.substr(1, ad.size()) == ad) {
      bulunan = std::string_view(d, static_cast<std::size_t>(p - d));
    }
    p = json::boslukAtla(p, son);
    if (p == son || *p != ',') break;
    p = json::boslukAtla(p + 1, son);
  }
  return bulunan;
}

// An integer as JSON writes it: an optional minus and digits, of any size.
bool tamsayiMetni(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Reads a session a line at a time, so that a file is never held whole.
class Okuyucu {
 public:
  // One line, its LF left out. Lines are counted from 1, empty ones too.
  Sorun ekle(std::string_view satir);
  Sonuclu<Oturum> bitir();

 private:
  Sorun baslikOku(std::string_view satir);

  Oturum o_;
  bool baslikVar_ = false;
  std::size_t no_ = 0;
};

Sorun Okuyucu::ekle(std::string_view satir) {
  ++no_;
  if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
  if (satir.size() > MaksOturumSatiri) {
    return satirHatasi(no_, std::to_string(MaksOturumSatiri >> 20) + " MiB sinirini asiyor");
  }
  if (satir.empty()) return {};
  if (!baslikVar_) return baslikOku(satir);
  auto [olay, err] = olayOku(satir, no_);
  if (err) return err;
  o_.Olaylar.push_back(std::move(olay));
  return {};
}

Sorun Okuyucu::baslikOku(std::string_view satir) {
  auto [j, err] = JsonOku(satir);
  const auto s = !err && j.is_object() ? j.find(bicimAdi) : j.end();
  if (!err && j.is_object() && s != j.end() && s->is_number_integer()) {
    // Compared in the type it was read as: an unsigned one taken as signed wraps.
    const bool okunur = s->is_number_unsigned()
                            ? s->get<std::uint64_t>() >= 1 && s->get<std::uint64_t>() <= std::uint64_t{OturumSurumu}
                            : s->get<std::int64_t>() >= 1 && s->get<std::int64_t>() <= OturumSurumu;
    if (okunur) {
      o_.Baslik = std::move(j);
      baslikVar_ = true;
      return {};
    }
  }
  // The version is named as the file spells it: read, one past 2^63 is unsigned and
  // one past 2^64 a double (or too large for one), and neither prints as written.
  if (const auto ham = uyeMetni(satir, bicimAdi); ham && tamsayiMetni(*ham)) {
    std::int64_t surum = 0;
    if (std::from_chars(ham->data(), ham->data() + ham->size(), surum).ec != std::errc{} || surum < 1 ||
        surum > OturumSurumu) {
      constexpr std::size_t enCok = 40;  // a line of digits is not echoed whole
      const std::string metin = ham->size() > enCok ? std::string(ham->substr(0, enCok)) + "..." : std::string(*ham);
      return satirHatasi(no_, "bicim surumu " + metin + " okunamaz; bu kitaplik 1 ile " +
                                  std::to_string(OturumSurumu) + " arasini okur");
    }
  }
  return satirHatasi(no_, std::string("bir oturum dosyasinin ilk satiri degil: \"") + bicimAdi +
                              "\" ve bicim surumu yok");
}

Sonuclu<Oturum> Okuyucu::bitir() {
  if (!baslikVar_) return {{}, Sorun::Yeni("sdk: oturum: dosya bos")};
  return {std::move(o_), {}};
}

// A file written by this library, made to stand for a `Cikti`.
class DosyaCikti final : public Cikti {
 public:
  explicit DosyaCikti(int fd) noexcept : fd_(fd), yazar_(fd) {}
  ~DosyaCikti() override { ::close(fd_); }
  DosyaCikti(const DosyaCikti&) = delete;
  DosyaCikti& operator=(const DosyaCikti&) = delete;
  Sorun Yaz(std::string_view bayt) override { return yazar_.Yaz(bayt); }

 private:
  int fd_;
  FdCikti yazar_;
};

}  // namespace

std::string OturumBasligi(const nlohmann::json& ek) {
  std::string s = "{\"";
  s += bicimAdi;
  s += "\":" + std::to_string(OturumSurumu);
  nlohmann::json kalan = ek.is_object() ? ek : nlohmann::json::object();
  kalan.erase(bicimAdi);
  ekYaz(s, kalan);
  s += "}\n";
  return s;
}

std::string OturumSatiri(const OturumOlayi& o) {
  return "{\"t\":" + std::to_string(o.T) + satirGovdesi(o.Olay, o.Giden, o.Bayt, o.Ek);
}

Sonuclu<Oturum> OturumOku(std::string_view metin) {
  Okuyucu r;
  while (!metin.empty()) {
    const std::size_t lf = metin.find('\n');
    if (Sorun s = r.ekle(metin.substr(0, lf))) return {{}, s};
    metin.remove_prefix(lf == std::string_view::npos ? metin.size() : lf + 1);
  }
  return r.bitir();
}

Sonuclu<Oturum> OturumDosyasiOku(const std::string& yol) {
  const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, Sorun::Yeni("sdk: oturum: " + yol + " okunamadi: " + std::strerror(errno))};
  struct Kapat {
    int fd;
    ~Kapat() { ::close(fd); }
  } kapat{fd};
  // The events read are held: a file larger than any writer makes is refused, at
  // once when its size is known, else once that much was read (a pipe).
  const auto sinirHatasi = [&yol] {
    return Sorun::Yeni("sdk: oturum: " + yol + " " + std::to_string(maksDosya >> 30) + " GiB sinirini asiyor");
  };
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > maksDosya) {
    return {{}, sinirHatasi()};
  }
  Okuyucu r;
  const auto hatali = [&yol](const Sorun& s) -> Sonuclu<Oturum> { return {{}, Sorun::Yeni(yol + ": " + s.Error())}; };
  std::string tampon(tamponSiniri, '\0');
  // The line so far. Room for the longest one is taken at once: growing by doubling
  // would hold two copies at the end and touch twice the memory, while pages of the
  // room that no line reaches are never touched.
  std::string satir;
  satir.reserve(MaksOturumSatiri + 2);
  std::uint64_t toplam = 0;
  for (;;) {
    const ssize_t n = ::read(fd, tampon.data(), tampon.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, Sorun::Yeni("sdk: oturum: " + yol + " okunamadi: " + std::strerror(errno))};
    if (n == 0) break;
    toplam += static_cast<std::uint64_t>(n);
    if (toplam > maksDosya) return {{}, sinirHatasi()};
    std::string_view v(tampon.data(), static_cast<std::size_t>(n));
    while (!v.empty()) {
      const std::size_t lf = v.find('\n');
      satir.append(v.substr(0, std::min(lf, MaksOturumSatiri + 2 - satir.size())));
      // One byte of room for a CR before the LF, which the line sheds: a line past
      // that is refused before its end.
      if (satir.size() > MaksOturumSatiri + 1) return hatali(r.ekle(satir));
      if (lf == std::string_view::npos) break;
      if (Sorun s = r.ekle(satir)) return hatali(s);
      satir.clear();
      v.remove_prefix(lf + 1);
    }
  }
  if (!satir.empty()) {
    if (Sorun s = r.ekle(satir)) return hatali(s);
  }
  auto o = r.bitir();
  if (o.Sorun) return hatali(o.Sorun);
  return o;
}

// ---------------------------------------------------------------------------
// The writer

struct ZELMUN_SDK_GIZLI OturumYazici::Ic {
  Ic(std::shared_ptr<Cikti> h, std::uint64_t m) : hedef(std::move(h)), maks(m) {}

  // Appends a whole line, stamped now, unless the limit is reached.
  void ekle(std::string_view govde, bool bosalt);
  Sorun yazDisari() REQUIRES(mu);

  const std::shared_ptr<Cikti> hedef;
  const std::uint64_t maks;
  const Saat::time_point bas = Saat::now();
  Kilit mu;
  std::string tampon GUARDED_BY(mu);
  std::uint64_t toplam GUARDED_BY(mu) = 0;  // bytes of every line so far
  bool kesildi GUARDED_BY(mu) = false;
  Sorun sorun GUARDED_BY(mu);  // the first write error
};

Sorun OturumYazici::Ic::yazDisari() {
  if (!tampon.empty() && !sorun) sorun = hedef->Yaz(tampon);
  tampon.clear();
  return sorun;
}

void OturumYazici::Ic::ekle(std::string_view govde, bool bosalt) {
  char sayi[24];
  KilitTut lk(mu);
  if (kesildi) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Saat::now() - bas).count();
  const std::size_t n = static_cast<std::size_t>(std::to_chars(sayi, sayi + sizeof sayi, us).ptr - sayi);
  const std::size_t boy = 5 + n + govde.size();
  if (toplam + boy > maks || boy > MaksOturumSatiri + 1) {
    // The line that says so is allowed past the limit: it is short and comes once.
    // A line no reader takes ends the session too, rather than the file.
    kesildi = true;
    tampon += "{\"t\":";
    tampon.append(sayi, n);
    tampon += ",\"olay\":\"kesildi\"}\n";
    (void)yazDisari();
    return;
  }
  toplam += boy;
  tampon += "{\"t\":";
  tampon.append(sayi, n);
  tampon += govde;
  if (bosalt || tampon.size() >= tamponSiniri) (void)yazDisari();
}

OturumYazici::OturumYazici(std::shared_ptr<Cikti> hedef, const nlohmann::json& baslik, std::uint64_t maksBayt)
    : ic_(std::make_unique<Ic>(std::move(hedef), maksBayt)) {
  KilitTut lk(ic_->mu);
  ic_->tampon = OturumBasligi(baslik);
  ic_->toplam = ic_->tampon.size();
  // Written at once, so that a file that cannot be written says so at the start.
  (void)ic_->yazDisari();
}

Sonuclu<std::shared_ptr<OturumYazici>> OturumYazici::Ac(const std::string& yol, const nlohmann::json& baslik,
                                                        std::uint64_t maksBayt) {
  const int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return {nullptr, Sorun::Yeni("sdk: oturum: " + yol + " acilamadi: " + std::system_category().message(errno))};
  }
  auto y = std::make_shared<OturumYazici>(std::make_shared<DosyaCikti>(fd), baslik, maksBayt);
  if (Sorun s = y->Bosalt()) return {nullptr, Sorun::Yeni("sdk: oturum: " + yol + ": " + s.Error())};
  return {std::move(y), {}};
}

OturumYazici::~OturumYazici() { (void)Bosalt(); }

void OturumYazici::Cerceve(bool giden, std::string_view bayt) {
  static const nlohmann::json yok;
  ic_->ekle(satirGovdesi("cerceve", giden, bayt, yok), false);
}

void OturumYazici::Stderr(std::string_view satir) {
  static const nlohmann::json yok;
  ic_->ekle(satirGovdesi("stderr", false, satir, yok), false);
}

void OturumYazici::Olay(std::string_view olay, const nlohmann::json& ek) {
  // The end of the process is the end of what a bug report needs: out at once.
  ic_->ekle(satirGovdesi(olay, false, {}, ek), olay == "cikis");
}

Sorun OturumYazici::Bosalt() {
  KilitTut lk(ic_->mu);
  return ic_->yazDisari();
}

}  // namespace zelmun::sdk
