// Base64 as this tree writes and reads it: exact bytes inside JSON text (session
// files, the inspector's frames), and the inspector's key in an address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelmun::sdk {

/// `bayt` in base64: the standard alphabet with '=' padding, or with `url` the
/// URL-safe alphabet ('-' and '_') without padding.
inline std::string base64Yaz(std::string_view bayt, bool url = false) {
  const std::string_view harf = url ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                    : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto b = [bayt](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(bayt[i])}; };
  std::string s;
  s.reserve((bayt.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bayt.size(); i += 3) {
    const std::uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    for (int k = 18; k >= 0; k -= 6) s += harf[(v >> k) & 63u];
  }
  if (const std::size_t kalan = bayt.size() - i; kalan > 0) {
    const std::uint32_t v = b(i) << 16 | (kalan == 2 ? b(i + 1) << 8 : 0u);
    s += harf[(v >> 18) & 63u];
    s += harf[(v >> 12) & 63u];
    if (kalan == 2) s += harf[(v >> 6) & 63u];
    if (!url) s.append(kalan == 2 ? 1 : 2, '=');
  }
  return s;
}

/// The bytes of standard base64 text, read strictly: whole groups of four, padding
/// only at the end, no white space. Nothing when `c` is not that.
inline std::optional<std::string> base64Coz(std::string_view c) {
  if (c.size() % 4 != 0) return std::nullopt;
  auto deger = [](char h) -> int {
    if (h >= 'A' && h <= 'Z') return h - 'A';
    if (h >= 'a' && h <= 'z') return h - 'a' + 26;
    if (h >= '0' && h <= '9') return h - '0' + 52;
    if (h == '+') return 62;
    if (h == '/') return 63;
    return -1;
  };
  std::string s;
  s.reserve(c.size() / 4 * 3);
  for (std::size_t i = 0; i < c.size(); i += 4) {
    const bool son = i + 4 == c.size();
    const int dolgu = son ? (c[i + 3] == '=') + (c[i + 2] == '=' && c[i + 3] == '=') : 0;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = k >= 4 - dolgu ? 0 : deger(c[i + static_cast<std::size_t>(k)]);
      if (d < 0) return std::nullopt;
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    s += static_cast<char>(v >> 16);
    if (dolgu < 2) s += static_cast<char>((v >> 8) & 255u);
    if (dolgu < 1) s += static_cast<char>(v & 255u);
  }
  return s;
}

}  // namespace zelmun::sdk
