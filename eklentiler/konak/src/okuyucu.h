// Frames from the plugin's output, each held to `MaksCerceveBayti`, with its bytes on request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "cerceve_ic.h"
#include "zelmun/konak/konak.h"

namespace zelmun::konak {

/// Reads frames one after another from `kaynak`, a stream of the plugin's output.
///
/// The library's frame reader buffers on its own and reads ahead, so where one frame
/// ends in the bytes it took is not visible from outside. The buffering is done here
/// instead, below the frame reader, which gets a one-byte buffer that never holds
/// anything between frames. Every byte handed to it is counted: that bounds a frame
/// (its header too, whose lines the frame reader would take without end) and tells
/// which bytes were the frame. Header bytes thus cost one call each into this
/// buffer, not a read of the source, and a body is read in one piece.
///
/// Used by one thread at a time.
class CerceveOkuyucu {
 public:
  /// `yakala`: keep each frame's bytes in `Gelen::bayt`.
  CerceveOkuyucu(sdk::Girdi& kaynak, bool yakala);

  /// The next frame, or the error that ends the stream: the frame reader's, or
  /// `sdk::ErrCerceve` at the byte that takes a frame past `MaksCerceveBayti`.
  sdk::Sonuclu<Gelen> Oku();

  /// What the buffer holds next: a whole frame with the library's own header, which
  /// `Oku` then reads without touching the source (`tam`); the start of one, which
  /// the buffer has room to complete (`eksik`); or anything else (`baska`).
  enum class Hal { tam, eksik, baska };
  Hal Siradaki() const;
  /// Reads once from `fd` into the buffer, behind what it holds. Returns the bytes
  /// read, 0 at the end of the stream, or -1 with errno set. Only when not keeping
  /// frame bytes, and only after `Siradaki` said `eksik`.
  long Ekle(int fd);

 private:
  class Tampon final : public sdk::Girdi {
   public:
    Tampon(sdk::Girdi& kaynak, bool yakala);
    sdk::Sonuclu<std::size_t> Oku(std::span<char> hedef) override;
    /// A new frame starts with the next byte handed over.
    void cerceveBasi();
    /// The bytes handed over since `cerceveBasi`; empty when not keeping them.
    std::string cerceveBayti() const;
    Hal siradaki() const { return siradakiBoyu().first; }
    /// `siradaki`, with the whole frame's size when it is `tam`.
    std::pair<Hal, std::size_t> siradakiBoyu() const;
    long ekle(int fd);

    static constexpr std::size_t boyut = 65536;

   private:
    sdk::Sonuclu<std::size_t> kaynaktan(std::span<char> hedef);

    sdk::Girdi& kaynak_;
    const bool yakala_;
    std::unique_ptr<char[]> tampon_;
    std::size_t bas_ = 0;
    std::size_t son_ = 0;
    std::uint64_t verilen_ = 0;    // bytes handed over since the start
    std::uint64_t cerceveBas_ = 0;  // verilen_ when the current frame began
    std::string kayit_;            // bytes read from the source from cerceveBas_ on
  };

  // At most `kalan` bytes of `tampon_`: a frame already whole there, and nothing
  // after it, so that the frame reader may take it in one piece; with `onBayt`, an
  // LF in front of it, taken at once, so that a read of one byte fills the frame
  // reader's buffer with the frame.
  class Dilim final : public sdk::Girdi {
   public:
    explicit Dilim(Tampon& t) : t_(t) {}
    sdk::Sonuclu<std::size_t> Oku(std::span<char> hedef) override;
    std::size_t kalan = 0;
    bool onBayt = false;

   private:
    Tampon& t_;
  };

  Tampon tampon_;
  sdk::TamponluOkuyucu r_;
  Dilim dilim_;
  // Reads a whole buffered frame through `dilim_`: its header lines are found in a
  // buffer, not taken a byte a call.
  sdk::TamponluOkuyucu butun_;
};

}  // namespace zelmun::konak
