// The JSON reader: frame bodies into messages, and the host's approval answers.
#include <charconv>
#include <optional>

#include "json_ayristirici.h"

namespace zelmun::sdk::json {
namespace {

// Compares without regard to case, folding only `ad`, so `alt` must be lowercase ASCII. Two
// non-ASCII characters also fold: U+017F to s and U+212A to k. "param\xC5\xBF" thus equals
// "params", seven bytes against six, which is why the lengths are not compared up front.
bool katlaEsit(std::string_view ad, std::string_view alt) noexcept {
  std::size_t i = 0;
  for (const char h : alt) {
    if (i >= ad.size()) return false;
    const auto c = static_cast<unsigned char>(ad[i]);
    if (c < 0x80) {
      const char k = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      if (k != h) return false;
      ++i;
    } else if (h == 's' && ad.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (h == 'k' && ad.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  // Leftover bytes mean a longer name: "ids" against "id" ends with i at 2 of 3.
  return i == ad.size();
}


enum class Alan { yok, jsonrpc, id, method, params, result, error };

Alan alanBul(std::string_view ad) noexcept {
  // Exact names first: they are what every sane host sends.
  if (ad == "jsonrpc") return Alan::jsonrpc;
  if (ad == "id") return Alan::id;
  if (ad == "method") return Alan::method;
  if (ad == "params") return Alan::params;
  if (ad == "result") return Alan::result;
  if (ad == "error") return Alan::error;
  if (katlaEsit(ad, "jsonrpc")) return Alan::jsonrpc;
  if (katlaEsit(ad, "id")) return Alan::id;
  if (katlaEsit(ad, "method")) return Alan::method;
  if (katlaEsit(ad, "params")) return Alan::params;
  if (katlaEsit(ad, "result")) return Alan::result;
  if (katlaEsit(ad, "error")) return Alan::error;
  return Alan::yok;
}

// A string member, or null, which leaves the field as it was.
bool dizgiAlani(Ayristirici& a, std::string& alan) {
  if (a.nullMu()) return a.sabit("null");
  return a.dizgi(alan);
}

// A member that is absent or null leaves its field in `h` as it was.
bool hataOku(Ayristirici& a, std::string& ad, Hata& h) {
  return a.nesne(ad, [&](std::string_view uye) {
    if (katlaEsit(uye, "code")) {
      if (a.nullMu()) return a.sabit("null");
      return a.tamsayi(h.Kod);
    }
    if (katlaEsit(uye, "message")) {
      std::string metin;
      if (a.nullMu()) return a.sabit("null");
      if (!a.dizgi(metin)) return false;
      h.Mesaj = std::move(metin);
      return true;
    }
    // Two levels are already open here, the message object and the error object.
    return a.atla(MaksJsonDerinlik - 2);
  });
}

}  // namespace

Sorun mesajOku(std::string_view govde, Mesaj& m) {
  Ayristirici a{govde.data(), govde.data() + govde.size()};
  // A bare null body succeeds and leaves `m` untouched; anything after it but the end is
  // ErrCerceve.
  if (a.nullMu()) return a.sabit("null") && a.sonda() ? Sorun() : ErrCerceve;

  std::string ad;
  std::optional<Hata> hata;
  const bool tamam = a.nesne(ad, [&](std::string_view uye) {
    switch (alanBul(uye)) {
      case Alan::jsonrpc: return dizgiAlani(a, m.JSONRPC);
      case Alan::method: return dizgiAlani(a, m.Method);
      case Alan::id: return a.ham(m.Id, MaksJsonDerinlik - 1);
      case Alan::params: return a.ham(m.Params, MaksJsonDerinlik - 1);
      case Alan::result: return a.ham(m.Result, MaksJsonDerinlik - 1);
      case Alan::error:
        if (a.nullMu()) {
          // A later null cancels an earlier error object, so `m.Error` is not assigned at the end.
          hata.reset();
          return a.sabit("null");
        }
        // A repeated "error" is read into the object the earlier one filled.
        if (!hata) hata.emplace();
        {
          // The outer `nesne` call is still running with `ad`, so the inner object gets its own
          // name buffer.
          std::string icAd;
          return hataOku(a, icAd, *hata);
        }
      case Alan::yok:
        break;
    }
    return a.atla(MaksJsonDerinlik - 1);
  });
  // On failure `m` may already hold the members read before the fault; only `m.Error` waits for
  // the whole body to parse.
  if (!tamam || !a.sonda()) return ErrCerceve;
  if (hata) m.Error = std::make_shared<const Hata>(std::move(*hata));
  return {};
}

// Null, or an object without "izin", reads as false with no error. When the name repeats, the last
// true or false wins.
Sonuclu<bool> izinOku(std::string_view ham) {
  Ayristirici a{ham.data(), ham.data() + ham.size()};
  if (a.nullMu()) {
    if (a.sabit("null") && a.sonda()) return {false, {}};
    return {false, ErrCerceve};
  }
  bool izin = false;
  std::string ad;
  const bool tamam = a.nesne(ad, [&](std::string_view uye) {
    if (!katlaEsit(uye, "izin")) return a.atla(MaksJsonDerinlik - 1);
    if (a.sabit("true")) {
      izin = true;
      return true;
    }
    if (a.sabit("false")) {
      izin = false;
      return true;
    }
    // Null keeps the value so far; a number or string such as "true" in quotes fails the parse.
    return a.sabit("null");
  });
  // A true read before a later syntax error is dropped: the error always comes with false.
  if (!tamam || !a.sonda()) return {false, ErrCerceve};
  return {izin, {}};
}

}  // namespace zelmun::sdk::json
