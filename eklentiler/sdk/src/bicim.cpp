// The formatter behind log lines and error texts: directives never read past the
// arguments, and every mistake shows in the text.
#include "zelmun/sdk/bicim.h"

#include <charconv>
#include <sstream>

namespace zelmun::sdk {

void ic::akisMetni(std::string& cikti, const void* nesne, void (*yaz)(std::ostream&, const void*)) {
  std::ostringstream o;
  yaz(o, nesne);
  cikti += std::move(o).str();
}

bool BicimArg::TamsayiYaz(std::string& cikti) const {
  char b[24];
  std::to_chars_result r{};
  if (tur_ == Tur::Tamsayi) {
    r = std::to_chars(b, b + sizeof b, d_.i);
  } else if (tur_ == Tur::Isaretsiz) {
    r = std::to_chars(b, b + sizeof b, d_.u);
  } else {
    return false;
  }
  cikti.append(b, r.ptr);
  return true;
}

void BicimArg::Yaz(std::string& cikti) const {
  switch (tur_) {
    case Tur::Tamsayi:
    case Tur::Isaretsiz:
      TamsayiYaz(cikti);
      return;
    case Tur::Ondalik: {
      char b[32];
      const auto r = tekDuyarlik_ ? std::to_chars(b, b + sizeof b, d_.f) : std::to_chars(b, b + sizeof b, d_.d);
      cikti.append(b, r.ptr);
      return;
    }
    case Tur::Mantik:
      cikti += d_.b ? "true" : "false";
      return;
    case Tur::Metin:
      cikti.append(d_.s.p, d_.s.n);
      return;
    case Tur::Diger:
      d_.o.y(cikti, d_.o.p);
      return;
  }
}

namespace {

// Bytes of the UTF-8 character at `p`: its lead byte and the continuation bytes
// that follow it; a byte that leads nothing stands alone.
std::size_t karakterBoyu(std::string_view s, std::size_t p) noexcept {
  const auto bas = static_cast<unsigned char>(s[p]);
  std::size_t n = 1;
  if (bas >= 0xC2 && bas <= 0xDF) {
    n = 2;
  } else if (bas >= 0xE0 && bas <= 0xEF) {
    n = 3;
  } else if (bas >= 0xF0 && bas <= 0xF4) {
    n = 4;
  }
  std::size_t k = 1;
  while (k < n && p + k < s.size() && (static_cast<unsigned char>(s[p + k]) & 0xC0) == 0x80) ++k;
  return k;
}

}  // namespace

void BicimleEkle(std::string& cikti, std::string_view bicim, std::span<const BicimArg> args) {
  std::size_t sira = 0;
  std::size_t i = 0;
  while (i < bicim.size()) {
    const std::size_t yuzde = bicim.find('%', i);
    if (yuzde == std::string_view::npos) {
      cikti.append(bicim.substr(i));
      break;
    }
    cikti.append(bicim.substr(i, yuzde - i));
    if (yuzde + 1 == bicim.size()) {
      cikti += "%!(SON)";
      break;
    }
    // The directive is one character, which may take several bytes: a marker
    // shows it whole instead of splitting it.
    const std::string_view yon = bicim.substr(yuzde + 1, karakterBoyu(bicim, yuzde + 1));
    const char y = yon[0];
    i = yuzde + 1 + yon.size();
    if (y == '%') {
      cikti.push_back('%');
      continue;
    }
    if (sira >= args.size()) {
      cikti += "%!";
      cikti += yon;
      cikti += "(EKSIK)";
      continue;
    }
    const BicimArg& a = args[sira++];
    if (y == 'v' || y == 's') {
      a.Yaz(cikti);
    } else if (y == 'd' && a.TamsayiYaz(cikti)) {
    } else {
      cikti += "%!";
      cikti += yon;
      cikti.push_back('(');
      a.Yaz(cikti);
      cikti.push_back(')');
    }
  }
  if (sira < args.size()) {
    cikti += "%!(FAZLA=";
    for (std::size_t k = sira; k < args.size(); ++k) {
      if (k > sira) cikti += ", ";
      args[k].Yaz(cikti);
    }
    cikti.push_back(')');
  }
}

}  // namespace zelmun::sdk
