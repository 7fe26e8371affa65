// The formatter behind log lines and error texts: directives never read past the
// arguments, and every mistake shows in the text.
#include "zelmun/sdk/bicim.h"

#include <charconv>
#include <sstream>

namespace zelmun::sdk {

void akisMetni(std::string& cikti, const void* nesne, void (*yaz)(std::ostream&, const void*)) {
  std::ostringstream o;
  yaz(o, nesne);
  cikti += std::move(o).str();
}

bool BicimArg::tamsayiYaz(std::string& cikti) const {
  char b[24];
  std::to_chars_result r{};
  if (tur_ == Tur::tamsayi) {
    r = std::to_chars(b, b + sizeof b, d_.i);
  } else if (tur_ == Tur::isaretsiz) {
    r = std::to_chars(b, b + sizeof b, d_.u);
  } else {
    return false;
  }
  cikti.append(b, r.ptr);
  return true;
}

void BicimArg::yaz(std::string& cikti) const {
  switch (tur_) {
    case Tur::tamsayi:
    case Tur::isaretsiz:
      tamsayiYaz(cikti);
      return;
    case Tur::ondalik: {
      char b[32];
      const auto r = std::to_chars(b, b + sizeof b, d_.d);
      cikti.append(b, r.ptr);
      return;
    }
    case Tur::mantik:
      cikti += d_.b ? "true" : "false";
      return;
    case Tur::metin:
      cikti.append(d_.s.p, d_.s.n);
      return;
    case Tur::diger:
      d_.o.y(cikti, d_.o.p);
      return;
  }
}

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
    const char y = bicim[yuzde + 1];
    i = yuzde + 2;
    if (y == '%') {
      cikti.push_back('%');
      continue;
    }
    if (sira >= args.size()) {
      cikti += "%!";
      cikti.push_back(y);
      cikti += "(EKSIK)";
      continue;
    }
    const BicimArg& a = args[sira++];
    if (y == 'v' || y == 's') {
      a.yaz(cikti);
    } else if (y == 'd' && a.tamsayiYaz(cikti)) {
    } else {
      cikti += "%!";
      cikti.push_back(y);
      cikti.push_back('(');
      a.yaz(cikti);
      cikti.push_back(')');
    }
  }
  if (sira < args.size()) {
    cikti += "%!(FAZLA=";
    for (std::size_t k = sira; k < args.size(); ++k) {
      if (k > sira) cikti += ", ";
      args[k].yaz(cikti);
    }
    cikti.push_back(')');
  }
}

}  // namespace zelmun::sdk
