// Writing results and messages, and keeping the terminal's bottom line in place.
#include "ekran.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "json_tara.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::dene {
namespace {

// Back to the start of the line, and the line cleared to its end.
constexpr std::string_view satirSil = "\r\033[K";

constexpr char onaltilik[] = "0123456789abcdef";

void kacis(std::string& s, const char* onek, unsigned char b) {
  s += onek;
  s += onaltilik[b >> 4];
  s += onaltilik[b & 15];
}

// Cuts `s` to at most `n` bytes without splitting a UTF-8 sequence.
void kes(std::string& s, std::size_t n) {
  if (s.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

}  // namespace

std::string Gorunur(std::string_view metin, bool satirSonlari) {
  const auto duz = [satirSonlari](unsigned char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || (c == '\n' && satirSonlari);
  };
  std::size_t i = 0;
  while (i < metin.size() && duz(static_cast<unsigned char>(metin[i]))) ++i;
  if (i == metin.size()) return std::string(metin);  // the usual case: nothing to escape

  std::string s(metin.substr(0, i));
  s.reserve(metin.size() + 16);
  const auto* p = reinterpret_cast<const unsigned char*>(metin.data());
  const auto* son = p + metin.size();
  for (p += i; p < son;) {
    const unsigned char c = *p;
    if (duz(c)) {
      s += static_cast<char>(c);
      ++p;
    } else if (c < 0x80) {
      kacis(s, "\\x", c);
      ++p;
    } else if (const int n = sdk::json::utf8Uzunluk(p, son); n == 0) {
      kacis(s, "\\x", c);
      ++p;
    } else if (c == 0xC2 && p[1] < 0xA0) {  // U+0080 to U+009F
      kacis(s, "\\u00", p[1]);
      p += 2;
    } else {
      s.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      p += n;
    }
  }
  return s;
}

Ekran::Ekran(int cikti, int hata) : Ekran(cikti, hata, ::isatty(cikti) == 1, ::isatty(hata) == 1) {}

Ekran::Ekran(int cikti, int hata, bool ciktiTerminal, bool hataTerminal)
    : cikti_(cikti), hata_(hata), ciktiTerminal_(ciktiTerminal), hataTerminal_(hataTerminal) {}

void Ekran::yaz(int fd, std::string_view bayt) {
  while (!bayt.empty()) {
    const ssize_t n = ::write(fd, bayt.data(), bayt.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a reader that went away (| head) loses the rest, nothing more
    bayt.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Ekran::altSatirSil() {
  if (!altSatirVar_) return;
  yaz(hata_, satirSil);
  altSatirVar_ = false;
}

void Ekran::altSatirCiz() {
  const std::string& s = soru_.empty() ? ilerleme_ : soru_;
  if (s.empty() || !hataTerminal_) return;
  yaz(hata_, std::string(satirSil) + s);
  altSatirVar_ = true;
}

void Ekran::Sonuc(std::string_view metin) {
  // Off a terminal the bytes go on as they came: another program reads them.
  std::string s = ciktiTerminal_ ? Gorunur(metin, true) : std::string(metin);
  s += '\n';
  sdk::KilitTut lk(mu_);
  // On one terminal both streams share the screen; elsewhere stdout is its own.
  const bool ayniEkran = ciktiTerminal_ && hataTerminal_;
  if (ayniEkran) altSatirSil();
  yaz(cikti_, s);
  if (ayniEkran) altSatirCiz();
}

void Ekran::Satir(std::string_view metin) {
  std::string s = Gorunur(metin);
  s += '\n';
  sdk::KilitTut lk(mu_);
  altSatirSil();
  yaz(hata_, s);
  altSatirCiz();
}

void Ekran::Not(std::string_view metin) { Satir("eklenti-dene: " + std::string(metin)); }

void Ekran::Iz(konak::Yon yon, std::string_view cerceve) {
  // The body as the frame decoder finds it; bytes it does not take as a frame (sent
  // raw on purpose) are shown whole.
  sdk::CerceveCozucu c;
  const sdk::CerceveCozucu::Sonuc z = c.Coz(cerceve);
  const std::string_view govde = z.Hal == sdk::CerceveCozucu::Hal::Tam ? z.Govde : cerceve;
  std::string s = yon == konak::Yon::Giden ? "--> " : "<-- ";
  s += std::to_string(govde.size());
  s += ' ';
  s += govde;
  Satir(s);
}

void Ekran::Ilerleme(std::string metin) {
  if (!hataTerminal_) return;
  metin = Gorunur(metin);
  // A line that wraps could no longer be rewritten in place.
  winsize w{};
  if (::ioctl(hata_, TIOCGWINSZ, &w) == 0 && w.ws_col > 4 && metin.size() >= w.ws_col) {
    kes(metin, w.ws_col - 4u);
    metin += "...";
  }
  sdk::KilitTut lk(mu_);
  ilerleme_ = std::move(metin);
  if (!soru_.empty()) return;  // the question keeps the line until it is answered
  altSatirSil();
  altSatirCiz();
}

void Ekran::Soru(std::string metin) {
  metin = Gorunur(metin);
  sdk::KilitTut lk(mu_);
  if (!hataTerminal_) {
    yaz(hata_, metin);
    return;
  }
  soru_ = std::move(metin);
  altSatirSil();
  altSatirCiz();
}

void Ekran::SoruBitti() {
  sdk::KilitTut lk(mu_);
  if (!hataTerminal_) return;
  // The terminal echoed the Enter: the cursor is already on a fresh line.
  soru_.clear();
  altSatirVar_ = false;
  altSatirCiz();
}

void Ekran::SoruIptal() {
  sdk::KilitTut lk(mu_);
  if (!hataTerminal_) {
    yaz(hata_, "\n");
    return;
  }
  soru_.clear();
  altSatirSil();
  altSatirCiz();
}

}  // namespace zelmun::dene
