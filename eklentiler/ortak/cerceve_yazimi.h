// How both halves of the protocol in this tree write a frame: the header and the
// start of every body. Shared by the plugin library and the host library, and by
// nothing outside this tree.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace zelmun::sdk {

/// The start of every body this tree writes: "jsonrpc" is always the first member,
/// and always "2.0".
inline constexpr std::string_view jsonrpcBasi = R"({"jsonrpc":"2.0")";

/// How this library writes a frame's header: "Content-Length: N\r\n\r\n", nothing
/// else. Every path that writes a frame (the frame builder, the stack path for
/// short replies, the host's writer) writes it with `baslikYaz`, and the decoder's
/// fast path recognises exactly this form.
inline constexpr std::string_view baslikAdi = "Content-Length: ";
inline constexpr std::string_view baslikBitisi = "\r\n\r\n";
/// The longest header `baslikYaz` writes: a length of 20 digits.
inline constexpr std::size_t maksBaslik = baslikAdi.size() + 20 + baslikBitisi.size();

/// Writes the header of a frame whose body is `govde` bytes long at `p`, which has
/// room for `maksBaslik` bytes, and returns its end. Inline: it sits on the path of
/// every reply.
inline char* baslikYaz(char* p, std::size_t govde) noexcept {
  std::memcpy(p, baslikAdi.data(), baslikAdi.size());
  p = std::to_chars(p + baslikAdi.size(), p + maksBaslik - baslikBitisi.size(), govde).ptr;
  std::memcpy(p, baslikBitisi.data(), baslikBitisi.size());
  return p + baslikBitisi.size();
}

}  // namespace zelmun::sdk
