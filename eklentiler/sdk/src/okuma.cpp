// Params, settings and results read as the caller's types: the errors of a strict
// reading, built here so the header's templates stay small.
#include <algorithm>
#include <string>
#include <string_view>

#include "json.h"
#include "zelmun/sdk/tipli.h"

namespace zelmun::sdk::ic {

namespace {
// How much of a value that did not fit an error shows, and of a member name in a
// path: a host sees which value it was, and a huge one cannot swell the reply.
constexpr std::size_t gosterilen = 40;
constexpr std::size_t yazilan = 65536;
constexpr std::size_t gosterilenAd = 64;
}  // namespace

std::string uyusmazMetni(const std::string& yol, std::string_view beklenen, const nlohmann::json& gelen) {
  std::string metin = yol;
  metin += ": beklenen ";
  metin += beklenen;
  metin += ", gelen ";
  const std::size_t bas = metin.size();
  if (gelen.is_number_float()) {
    // As a fraction or an exponent was written: 2.0 and 1e10 shown as 2 and
    // 10000000000 would read as the integers they are not.
    metin += gelen.dump();
  } else {
    // Written whole up to a bound (a string: its start), then cut to what is
    // shown: the writer gives up on a long string at once, leaving nothing to see.
    if (gelen.is_string()) {
      const std::string_view t = gelen.get_ref<const std::string&>();
      json::dizgiYaz(metin, t.substr(0, gosterilen + 1));
    } else {
      (void)json::degerYaz(metin, gelen, bas + yazilan);
    }
    if (metin.size() > bas + gosterilen) {
      std::size_t boy = bas + gosterilen;
      // Not inside a UTF-8 sequence, which would reach the host as U+FFFD.
      while (boy > bas && (static_cast<unsigned char>(metin[boy]) & 0xC0) == 0x80) --boy;
      metin.resize(boy);
      metin += "...";
    }
  }
  return metin;
}

std::string nedenMetni(const std::string& yol, std::string_view neden) {
  // nlohmann's texts begin with a tag such as "[json.exception.type_error.302] ",
  // which says nothing to a host.
  if (neden.starts_with("[json.exception.")) {
    if (const auto son = neden.find("] "); son != std::string_view::npos) neden.remove_prefix(son + 2);
  }
  std::string metin = yol;
  metin += ": ";
  metin += neden;
  return metin;
}

void yolaUye(std::string& yol, std::string_view ad) {
  yol += '.';
  if (ad.size() <= gosterilenAd) {
    yol += ad;
  } else {
    yol += ad.substr(0, gosterilenAd);
    yol += "...";
  }
}

Sorun tipliOkunamadi(std::string_view kok, std::string_view neden) {
  std::string metin = "sdk: ";
  metin += kok;
  metin += " okunamadi: ";
  metin += neden;
  return Sorun::Yeni(std::move(metin));
}

}  // namespace zelmun::sdk::ic
