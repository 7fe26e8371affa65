// Reading what the plugin sends, by the library's own JSON rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zelmun/sdk/cerceve.h"

namespace zelmun::dene {

// Each reads raw JSON text from a frame the library has read, with the library's
// reader: invalid UTF-8 and lone surrogate escapes become U+FFFD, as in every other
// text the plugin sends, rather than making a stricter parser give up on the whole.

/// A handshake reply the host library does not take (`konak::ErrTanitimGecersiz`),
/// shown to people as far as it goes.
struct Tanitim {
  std::string isim = "(no name)";  ///< the "eklenti" string, quoted, when there is one
  std::string surum = "(none)";    ///< the "protokol" value as compact JSON, when there is one
  bool ikiMi = false;              ///< "protokol" is the number `sdk::ProtokolSurumu`
};
Tanitim TanitimOku(const sdk::HamJSON& sonuc);

/// What an "onay.iste" request asks about: its {"tur": text} quoted, otherwise its
/// params as they came, or "(no params)".
std::string OnayTuru(const sdk::HamJSON& params);

/// `metin` cut to at most `enCok` bytes, with "..." after a cut; for quoting what the
/// plugin sent in a message.
std::string Kisalt(std::string_view metin, std::size_t enCok = 200);

}  // namespace zelmun::dene
