// Frames from the plugin's output: read from its pipe, cut by the library's frame
// decoder, each held to `MaksCerceveBayti`, with its bytes on request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zelmun/konak/konak.h"
#include "zelmun/sdk/cozucu.h"

namespace zelmun::konak {

/// The plugin's stdout as a source for `CerceveOkuyucu`: `fd` non-blocking, a read
/// tried first and, with nothing there, a wait in poll(2) together with `dur`, which
/// turns readable when reading is to stop (`ErrCiktiKapali`). Counts what it reads in
/// `alinan`.
std::unique_ptr<sdk::Girdi> ciktiBorusuAc(int fd, int dur, std::atomic<std::uint64_t>& alinan);

/// Reads frames one after another from the plugin's stdout. The header rules are the
/// decoder's; this object owns the buffer, the reads and the limit. Every byte of a
/// frame is counted as it is used: that bounds a frame (its header too, which the
/// decoder would take without end) and tells which bytes were the frame. A body
/// larger than the buffer is read into one block of its size.
///
/// Used by one thread at a time: whoever holds the turn to read (see `Sira`).
class CerceveOkuyucu {
 public:
  /// Reads `kaynak`, which waits as long as it takes, and for `Ekle` the
  /// non-blocking `fd` it reads (-1: none). `yakala`: keep each frame's bytes in
  /// `Gelen::bayt`.
  CerceveOkuyucu(sdk::Girdi& kaynak, int fd, bool yakala);

  /// The next frame, waiting as long as it takes; or the error that ends the stream:
  /// the decoder's, `sdk::ErrCerceve` for a frame past `MaksCerceveBayti`, the end of
  /// the stream as the decoder tells it, or the source's error.
  sdk::Sonuclu<Gelen> Oku();

  /// What the buffer holds next: a whole frame, which `Oku` then takes without
  /// touching the pipe (`tam`); the start of one that the buffer has room to
  /// complete (`eksik`); or anything else: a bad frame or one larger than the buffer
  /// (`baska`).
  enum class Hal { tam, eksik, baska };
  Hal Siradaki() noexcept;
  /// Reads once from the pipe into the buffer, behind what it holds, without
  /// waiting. Returns the bytes read, 0 at the end of the stream, or -1 with errno
  /// set (EAGAIN: nothing there yet). Only after `Siradaki` said `eksik`.
  long Ekle() noexcept;

  /// The buffer's size: frames up to it are read in place.
  static constexpr std::size_t boyut = 65536;

 private:
  // Reads into the buffer, behind what it holds, waiting as long as it takes.
  // Returns the bytes read, 0 at the end; an error as the stream's end.
  // Before a read: an empty buffer starts over, and a frame begun at its very end is
  // moved to the front so the read has room.
  void yerAc() noexcept;
  sdk::Sonuclu<std::size_t> doldur();
  // Reads a body that takes its frame past `MaksCerceveBayti` up to the limit, `izin`
  // bytes, and fails there.
  sdk::Sorun sinirdaBitir(std::size_t izin);
  // Reads the rest of a body of `n` bytes that does not fit the buffer.
  sdk::Sonuclu<Gelen> buyukGovde(std::size_t n);
  sdk::Girdi& kaynak_;
  const int fd_;
  const bool yakala_;
  std::unique_ptr<char[]> tampon_;
  std::size_t bas_ = 0;  // first byte not used yet
  std::size_t son_ = 0;  // one past the last byte read
  sdk::CerceveCozucu cozucu_;
  // What `Siradaki` found when it said `tam`, for `Oku` to take without decoding the
  // header again; cleared whenever the buffer changes.
  bool onizlemeVar_ = false;
  sdk::CerceveCozucu onizlemeCozucu_;
  sdk::CerceveCozucu::Sonuc onizleme_;
  std::size_t kullanilan_ = 0;  // bytes of the current frame used so far
  std::string kayit_;           // with yakala_: those bytes
};

}  // namespace zelmun::konak
