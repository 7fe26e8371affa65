// Frames from the plugin's output, each held to `MaksCerceveBayti`, with its bytes on request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

 private:
  class Tampon final : public sdk::Girdi {
   public:
    Tampon(sdk::Girdi& kaynak, bool yakala);
    sdk::Sonuclu<std::size_t> Oku(std::span<char> hedef) override;
    /// A new frame starts with the next byte handed over.
    void cerceveBasi();
    /// The bytes handed over since `cerceveBasi`; empty when not keeping them.
    std::string cerceveBayti() const;

   private:
    static constexpr std::size_t boyut = 65536;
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

  Tampon tampon_;
  sdk::TamponluOkuyucu r_;
};

}  // namespace zelmun::konak
