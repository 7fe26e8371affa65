// Params, settings and results read as the caller's types: the errors of a strict
// reading, built here so the header's templates stay small.
#include <string>
#include <string_view>

#include "json.h"
#include "zelmun/sdk/tipli.h"

namespace zelmun::sdk::ic {

namespace {
// How much of a value that did not fit an error shows, and of a member name in a
// path: a host sees which value it was, and a huge one cannot swell the reply.
constexpr std::size_t gosterilen = 40;
constexpr std::size_t gosterilenAd = 64;
}  // namespace

void tipliUyusmaz(const std::string& yol, std::string_view beklenen, const nlohmann::json& gelen) {
  std::string metin = yol;
  metin += ": want ";
  metin += beklenen;
  metin += ", got ";
  const std::size_t bas = metin.size();
  if (Sorun s = json::degerYaz(metin, gelen, bas + gosterilen)) {
    metin.resize(std::min(metin.size(), bas + gosterilen));
    metin += "...";
  }
  throw TipliHata(std::move(metin));
}

void tipliNeden(const std::string& yol, std::string_view neden) {
  // nlohmann's texts begin with a tag such as "[json.exception.type_error.302] ",
  // which says nothing to a host.
  if (neden.starts_with("[json.exception.")) {
    if (const auto son = neden.find("] "); son != std::string_view::npos) neden.remove_prefix(son + 2);
  }
  std::string metin = yol;
  metin += ": ";
  metin += neden;
  throw TipliHata(std::move(metin));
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
