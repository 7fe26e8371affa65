// Framing internals: the frame block and the two framing steps.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cerceve_yazimi.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::sdk {

/// One frame, header and body in one block. The body is built after `baslikYeri`
/// reserved bytes and the header is then written right-aligned into them, so a
/// frame is never copied to put its header in front.
struct HazirCerceve {
  static constexpr std::size_t baslikYeri = 32;  // "Content-Length: 4194304\r\n\r\n" is 27
  std::string tampon;
  std::size_t bas = 0;

  HazirCerceve() = default;
  HazirCerceve(std::string t, std::size_t b) noexcept : tampon(std::move(t)), bas(b) {}
  HazirCerceve(HazirCerceve&&) noexcept = default;
  HazirCerceve& operator=(HazirCerceve&&) noexcept = default;
  /// Leaves the block to this thread's next `cerceveTamponu`, unless it is large.
  ~HazirCerceve();

  std::string_view bayt() const noexcept { return std::string_view(tampon).substr(bas); }
};

/// A buffer to build a body into, with room for the header in front. It reuses the
/// block of the last frame this thread made, so a frame costs no allocation.
std::string cerceveTamponu();

/// Turns a buffer from `cerceveTamponu`, with the body appended, into a frame.
/// A body over `MaksMesaj` gives `ErrCerceve`.
Sonuclu<HazirCerceve> cercevele(std::string tampon);

/// Encodes a message into a frame: "jsonrpc" set to "2.0" whatever it held.
/// Fails with the JSON writer's error, or `ErrCerceve` for a body over `MaksMesaj`.
Sonuclu<HazirCerceve> cerceve(const Mesaj& m);

/// Reads one frame. Errors: the source's own (`ErrGirdiSonu` between frames or in the
/// header block, `ErrBeklenmedikSon` inside the body, read errors as they came), or
/// `ErrCerceve` for a bad header, a bad length or a body that is not a message.
Sonuclu<Mesaj> oku(TamponluOkuyucu& r);
/// The same into `m`, which is emptied first and keeps the room of its strings: the
/// reader loop reads every frame into one message. After an error `m` holds no
/// message.
Sorun oku(TamponluOkuyucu& r, Mesaj& m);

/// Blocks up to this size are kept for reuse: each thread keeps the block of its
/// last frame, the reader the room of its message's strings. Larger ones are freed.
inline constexpr std::size_t yedekSiniri = 64 * 1024;

/// To be called after freeing a block larger than `yedekSiniri`: the heap is given
/// back to the system (with glibc) once no such block has been freed for a moment.
void buyukBlokBirakildi() noexcept;

/// A block with room for at least `n` bytes: for more than `yedekSiniri`, one given
/// back by an earlier large frame if one fits, else a new one. Its contents are left
/// as they were: the caller overwrites them, and a `resize` within its old size
/// fills nothing.
std::string buyukBlokAl(std::size_t n);

/// Gives a block back when its frame is done. One larger than `yedekSiniri` is kept
/// for the next large frame, within the store's bounds, until none has come for a
/// moment; a smaller one is freed.
void buyukBlokVer(std::string&& s) noexcept;

/// Gives `s` room for `n` bytes when it has less, keeping its first `korunan` (and
/// cutting it to them): a block from `buyukBlokAl`, its old one given back. A new
/// block has exactly `n`, where `reserve` would at least double a string, which for
/// megabytes under a size limit is megabytes for nothing; its pages are touched only
/// as the output reaches them.
void alanAyir(std::string& s, std::size_t n, std::size_t korunan);

/// The bytes of room the store holds now (for tests).
std::size_t buyukBlokDeposuBayti() noexcept;

/// Empties a message for the next frame, keeping the room of its strings unless it
/// is larger than `yedekSiniri`: the one way every reader empties a message.
void bosalt(Mesaj& m) noexcept;

/// Writes `s` straight to fd 2, whole, retrying EINTR; a failure is not reported to
/// anyone. The log and the stdio runner's closing line both end here.
void stderrYaz(std::string_view s) noexcept;

/// An error made from an errno value: "sdk: <islem>: <system text>".
Sorun sistemSorunu(const char* islem, int hata);

}  // namespace zelmun::sdk
