// An odd handshake reply and approval requests read with the library's JSON reader.
#include "okuma.h"

#include <nlohmann/json.hpp>

#include "zelmun/sdk/json.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::dene {
namespace {

using Json = nlohmann::json;

// `ham` read by the library's rules; discarded when it is not one JSON value.
Json oku(const sdk::HamJSON& ham) {
  auto [j, err] = sdk::JsonOku(ham);
  if (err) return Json(Json::value_t::discarded);
  return std::move(j);
}

const Json* uye(const Json& j, const char* ad) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(ad);
  return it == j.end() ? nullptr : &*it;
}

std::string tirnakli(const std::string& s) { return '"' + s + '"'; }

}  // namespace

Tanitim TanitimOku(const sdk::HamJSON& sonuc) {
  Tanitim t;
  const Json j = oku(sonuc);
  if (const Json* e = uye(j, "eklenti"); e && e->is_string()) t.isim = tirnakli(e->get<std::string>());
  if (const Json* p = uye(j, "protokol")) {
    t.surum = p->dump(-1, ' ', false, Json::error_handler_t::replace);
    t.ikiMi = p->is_number() && *p == sdk::ProtokolSurumu;
  }
  return t;
}

std::string OnayTuru(const sdk::HamJSON& params) {
  const Json j = oku(params);
  if (const Json* t = uye(j, "tur"); t && t->is_string()) return tirnakli(t->get<std::string>());
  return params.empty() ? std::string("(no params)") : Kisalt(params);
}

std::string Kisalt(std::string_view metin, std::size_t enCok) {
  if (metin.size() <= enCok) return std::string(metin);
  // Not inside a UTF-8 sequence: the cut piece would show as an escaped byte.
  while (enCok > 0 && (static_cast<unsigned char>(metin[enCok]) & 0xC0) == 0x80) --enCok;
  return std::string(metin.substr(0, enCok)) + "...";
}

}  // namespace zelmun::dene
