// The frame decoder: frames found in bytes already in memory, with no I/O of its own,
// and the reader of a frame's body.
//
// It owns the header rules and nothing else: the caller reads, buffers and keeps
// deadlines, so one decoder serves the plugin's blocking reader, a host's reader that
// waits with poll(2), a session replayed from a file and a fuzz target alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/disa.h"

namespace zelmun::sdk {

/// Finds one frame after another in the bytes a caller has read. The header rules are
/// those the plugin's own reader applies: header lines end in LF and may be
/// at most 1024 bytes each, CR and LF counted; CRs and LFs at the end are trimmed; an
/// empty line ends the header; a line without ":" or with another name is skipped;
/// the name "Content-Length" is matched without regard to case and the name and value
/// are trimmed of white space (as Unicode defines it); the value is an optional sign
/// and decimal digits, not negative, and a bad one fails at once; a later length
/// replaces an earlier one; the header must give a length of at most `MaksMesaj`.
/// The header may have any number of lines: those read are reported as used, and the
/// caller may drop them before it reads more.
///
///     CerceveCozucu c;
///     std::string_view eldeki = ...;  // bytes read and not used yet
///     for (;;) {
///       const CerceveCozucu::Sonuc s = c.Coz(eldeki);
///       if (s.Hal == CerceveCozucu::Hal::Bozuk) return s.Sorun;  // ErrCerceve
///       if (s.Hal == CerceveCozucu::Hal::Tam) isle(s.Govde);       // one frame's body
///       eldeki.remove_prefix(s.Kullanilan);
///       if (s.Hal == CerceveCozucu::Hal::Eksik) { /* read more behind eldeki, or at
///                                                    the end of input: c.Son(...) */ }
///     }
///
/// A decoder carries what it learnt of a frame's header from one call to the next,
/// and nothing once the frame is whole. Used by one thread at a time; cheap to copy.
class ZELMUN_SDK_API CerceveCozucu {
 public:
  /// What `Coz` found.
  enum class Hal {
    Tam,    ///< a whole frame: `Govde` is its body
    Eksik,  ///< more bytes are needed
    Bozuk,  ///< a bad frame: nothing further can be read from the stream
  };
  /// The answer of one `Coz`.
  struct Sonuc {
    /// Whether a whole frame, more bytes or a bad frame was found.
    CerceveCozucu::Hal Hal = CerceveCozucu::Hal::Eksik;
    /// Bytes at the start of the bytes given that this call used: the whole frame's
    /// rest when `Tam`, the header lines read when `Eksik`.
    std::size_t Kullanilan = 0;
    /// The body, inside the bytes given, when `Tam`.
    std::string_view Govde;
    /// `ErrCerceve` when `Bozuk`.
    zelmun::sdk::Sorun Sorun;
  };

  /// Reads what it can of the frame from `bayt`, which starts where the bytes used by
  /// the calls before end.
  Sonuc Coz(std::string_view bayt) noexcept;
  /// The body's length once the header has been read whole; -1 before. A reader can
  /// then give the body one buffer of this size.
  std::int64_t GovdeBoyu() const noexcept { return govdede_ ? uzunluk_ : -1; }
  /// What the end of the input means now, with `eldeki` bytes given and not used:
  /// `ErrGirdiSonu` between frames, inside the header or before the first byte of
  /// the body; `ErrBeklenmedikSon` inside the body.
  Sorun Son(std::size_t eldeki) const noexcept;

 private:
  std::int64_t uzunluk_ = -1;  // the length read so far; -1 when none
  bool govdede_ = false;       // the header has ended: the body comes next
};

/// Reads a frame's body into `m` by the rules of the plugin's own reader: exactly one
/// JSON-RPC message, "id", "params" and "result" kept as raw text. `m` is emptied
/// first. `ErrCerceve` when the body is not such a message; `m` is then not to be used.
ZELMUN_SDK_API Sorun GovdeOku(std::string_view govde, Mesaj& m);

/// Reads the frame at the start of `cerceve`, header included, into `m`: its header
/// by `CerceveCozucu`'s rules, its body by `GovdeOku`'s. Bytes after the frame are
/// not looked at. `ErrCerceve` when the bytes do not begin with one whole frame
/// holding a message; `m` is then not to be used. For a tool that keeps frames as
/// bytes (a trace, a session) and needs their message:
///
///     sdk::Mesaj m;
///     if (!sdk::CerceveCoz(bayt, m) && m.Method == "zelmun/parca") ...
ZELMUN_SDK_API Sorun CerceveCoz(std::string_view cerceve, Mesaj& m);

}  // namespace zelmun::sdk
