// Writing results and messages, and keeping the terminal's bottom line in place.
#include "ekran.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace zelmun::dene {
namespace {

// Back to the start of the line, and the line cleared to its end.
constexpr std::string_view satirSil = "\r\033[K";

}  // namespace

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
  sdk::KilitTut lk(mu_);
  // On one terminal both streams share the screen; elsewhere stdout is its own.
  const bool ayniEkran = ciktiTerminal_ && hataTerminal_;
  if (ayniEkran) altSatirSil();
  std::string s(metin);
  s += '\n';
  yaz(cikti_, s);
  if (ayniEkran) altSatirCiz();
}

void Ekran::Satir(std::string_view metin) {
  sdk::KilitTut lk(mu_);
  altSatirSil();
  std::string s(metin);
  s += '\n';
  yaz(hata_, s);
  altSatirCiz();
}

void Ekran::Not(std::string_view metin) { Satir("eklenti-dene: " + std::string(metin)); }

void Ekran::Iz(konak::Yon yon, std::string_view cerceve) {
  // The header ends at the first empty line; a bare LF may stand for CR LF.
  std::string_view govde = cerceve;
  if (const auto p = cerceve.find("\r\n\r\n"); p != std::string_view::npos) {
    govde = cerceve.substr(p + 4);
  } else if (const auto q = cerceve.find("\n\n"); q != std::string_view::npos) {
    govde = cerceve.substr(q + 2);
  }
  std::string s = yon == konak::Yon::Giden ? "--> " : "<-- ";
  s += std::to_string(govde.size());
  s += ' ';
  s += govde;
  Satir(s);
}

void Ekran::Ilerleme(std::string metin) {
  if (!hataTerminal_) return;
  // A line that wraps could no longer be rewritten in place.
  winsize w{};
  if (::ioctl(hata_, TIOCGWINSZ, &w) == 0 && w.ws_col > 4 && metin.size() >= w.ws_col) {
    metin.resize(w.ws_col - 4u);
    metin += "...";
  }
  sdk::KilitTut lk(mu_);
  ilerleme_ = std::move(metin);
  if (!soru_.empty()) return;  // the question keeps the line until it is answered
  altSatirSil();
  altSatirCiz();
}

void Ekran::Soru(std::string metin) {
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
