// Chunk streams ("zelmun/parca" notifications) put back together.
#pragma once

/// \file
/// Putting the plugin's chunk streams back together.
///
/// A plugin sends a larger result in chunks, each a "zelmun/parca" notification
/// whose params name the stream, the chunk's position and the number of chunks:
/// {"id": "p1", "sira": 0, "toplam": 3, "veri": "..."}. A host hands the params of
/// each such notification to a `ParcaBirlestirici`, from `Secenekler::Bildirim`:
///
///     konak::ParcaBirlestirici parcalar;
///     s.Bildirim = [&](const sdk::Mesaj& m) {
///       if (m.Method != "zelmun/parca") return;
///       konak::ParcaSonucu r = parcalar.Al(m.Params);
///       if (r.Durum == konak::ParcaDurumu::Tamamlandi) use(r.Id, r.Metin);
///     };

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelmun/konak/disa.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::konak {

/// One chunk, as the plugin sent it.
struct Parca {
  std::string Id;           ///< "id": the stream's name
  std::int64_t Sira = 0;    ///< "sira": the chunk's position, from 0
  std::int64_t Toplam = 0;  ///< "toplam": how many chunks the stream has
  std::string Veri;         ///< "veri": the chunk's text
};

/// The params are not a chunk. Text "konak: parca degil".
ZELMUN_KONAK_API extern const sdk::Sorun ErrParcaDegil;

/// Reads the params of a "zelmun/parca" notification by the rules of
/// <zelmun/sdk/json.h> (invalid UTF-8 and lone surrogates in the texts become
/// U+FFFD): an object with the strings "id" and "veri" and the integers "sira" and
/// "toplam" within 64 bits signed (1.0 is not one); other members are ignored.
/// Anything else gives `ErrParcaDegil`.
ZELMUN_KONAK_API sdk::Sonuclu<Parca> ParcaOku(std::string_view params);

/// What became of one chunk handed to a `ParcaBirlestirici`. Only `Eklendi` and
/// `Tamamlandi` took it; every other outcome dropped it, and its stream goes on as if
/// it had never come.
enum class ParcaDurumu {
  Eklendi,       ///< taken; its stream still waits for other positions
  Tamamlandi,    ///< taken, and every position of its stream has now arrived
  ParcaDegil,    ///< the params are not a chunk (`ParcaOku`)
  Tekrar,        ///< its position had arrived already; the first one is kept
  AralikDisi,    ///< its position is not among 0 to the stream's total - 1
  ToplamFarkli,  ///< it names another total than the first chunk of its stream did
  AkisSiniri,    ///< it would open a stream past `ParcaSinirlari::Akis`
  IleriSiniri,   ///< it would be held past a missing position beyond `ParcaSinirlari::Ileride`
  BaytSiniri,    ///< its text would be held beyond `ParcaSinirlari::Bayt`
};

/// The outcome of one chunk, and how far its stream has come.
struct ParcaSonucu {
  ParcaDurumu Durum = ParcaDurumu::ParcaDegil;  ///< what became of the chunk
  std::string Id;                 ///< the stream; empty for `ParcaDegil`
  std::int64_t Sira = 0;          ///< the chunk's position
  std::int64_t ParcaToplam = 0;   ///< the total the chunk named
  std::int64_t Toplam = 0;        ///< the stream's total, as its first chunk named it
  std::int64_t Gelen = 0;         ///< positions of the stream arrived so far, this chunk included if taken
  std::string Metin;              ///< `Tamamlandi`, when text is kept: the stream's text in position order
};

/// A stream still open: not every position has arrived.
struct YarimAkis {
  std::string Id;                     ///< the stream
  std::int64_t Toplam = 0;            ///< its total, as its first chunk named it
  std::int64_t Gelen = 0;             ///< positions arrived; `Toplam - Gelen` are missing
  std::vector<std::int64_t> Eksik;    ///< the first missing positions, in order, as many as asked for
  std::string Metin;                  ///< when text is kept: what came, in position order, gaps left out
};

/// How much a `ParcaBirlestirici` holds at most, so that a plugin cannot make the
/// host grow without end. A chunk that would go past a limit is dropped and reported
/// (`AkisSiniri`, `IleriSiniri`, `BaytSiniri`); once streams finish and make room,
/// chunks are taken again.
struct ParcaSinirlari {
  std::size_t Akis = 1024;                    ///< streams open at once
  std::size_t Ileride = 65536;                ///< chunks held past a missing position, in all open streams
  std::size_t Bayt = std::size_t{256} << 20;  ///< chunk text held, in all open streams (when text is kept)
};

/// Puts chunks together by stream id, in position order.
///
/// A stream is known by its id alone. Its first chunk fixes its total; it is
/// complete once every position from 0 to total - 1 has arrived once, is then
/// handed back whole (`Tamamlandi`) and forgotten, so a later chunk with the same id
/// opens a new stream. A duplicate, a position out of range, another total and a
/// chunk past a limit are reported in the outcome and dropped; none of them ends
/// anything. Chunks carry no request id: two calls that stream under one id at once
/// make one stream with repeated positions.
///
/// Each chunk costs the same however many streams are open (a table keyed by id);
/// chunks that came ahead of a missing position wait in a table of their own and
/// move into place once each.
///
/// Used by one thread at a time; the caller locks when several reach it.
class ZELMUN_KONAK_API ParcaBirlestirici {
 public:
  /// `metinTut`: keep the chunks' text and hand each stream's back; without it only
  /// positions are tracked, for progress, and `ParcaSinirlari::Bayt` does not apply.
  explicit ParcaBirlestirici(bool metinTut = true, ParcaSinirlari sinir = {});
  ~ParcaBirlestirici();
  /// Takes over what `diger` holds; `diger` may then only be destroyed or assigned to.
  ParcaBirlestirici(ParcaBirlestirici&& diger) noexcept;
  /// Takes over what `diger` holds, dropping what this one held.
  ParcaBirlestirici& operator=(ParcaBirlestirici&& diger) noexcept;
  ParcaBirlestirici(const ParcaBirlestirici&) = delete;
  ParcaBirlestirici& operator=(const ParcaBirlestirici&) = delete;

  /// The params of one "zelmun/parca" notification, read with `ParcaOku`.
  ParcaSonucu Al(std::string_view params);
  /// One chunk already read.
  ParcaSonucu Ekle(Parca p);
  /// Streams open now.
  std::size_t AcikAkis() const noexcept;
  /// Ends the streams still open and returns them in the order they opened, each
  /// with at most `enCokEksik` of its missing positions named; then holds nothing,
  /// as when new.
  std::vector<YarimAkis> Bitir(std::size_t enCokEksik = 10);

 private:
  struct ZELMUN_KONAK_GIZLI Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace zelmun::konak
