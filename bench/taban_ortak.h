// What the floor programs share: reading frames by searching the bytes, finding
// members without parsing JSON, and one write(2) per reply.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zelmun::taban {

/// Standard input, read 64 KiB at a time into one growing buffer.
class Girdi {
 public:
  /// The body of the next frame, valid until the next call; false at the end of input.
  bool sonrakiGovde(std::string_view& govde) {
    std::size_t bitis;
    while ((bitis = girdi_.find("\r\n\r\n", konum_)) == std::string::npos) {
      if (!doldur()) return false;
    }
    const std::size_t cl = girdi_.find("Content-Length:", konum_);
    const std::size_t uzunluk = std::strtoul(girdi_.c_str() + cl + 15, nullptr, 10);
    const std::size_t basGoreli = bitis + 4 - konum_;  // offsets survive doldur()'s shift
    while (girdi_.size() - konum_ < basGoreli + uzunluk) {
      if (!doldur()) return false;
    }
    govde = std::string_view(girdi_.data() + konum_ + basGoreli, uzunluk);
    konum_ += basGoreli + uzunluk;
    return true;
  }

 private:
  bool doldur() {
    if (konum_ > 0) {
      girdi_.erase(0, konum_);
      konum_ = 0;
    }
    char b[65536];
    const ssize_t n = ::read(0, b, sizeof b);
    if (n <= 0) return false;
    girdi_.append(b, static_cast<std::size_t>(n));
    return true;
  }

  std::string girdi_;     // bytes read and not yet used
  std::size_t konum_ = 0;  // start of the unused bytes
};

/// Writes all of `s` to standard output; false when it cannot.
inline bool yaz(const std::string& s) {
  std::size_t p = 0;
  while (p < s.size()) {
    const ssize_t n = ::write(1, s.data() + p, s.size() - p);
    if (n <= 0) return false;
    p += static_cast<std::size_t>(n);
  }
  return true;
}

/// The text of the value after `"ad":`, up to the next ',' or '}' at depth 0.
inline std::string_view uye(std::string_view govde, std::string_view ad) {
  const std::size_t p = govde.find(ad);
  if (p == std::string_view::npos) return {};
  const std::size_t b = p + ad.size();
  std::size_t s = b;
  int derinlik = 0;
  bool dizgide = false;
  for (; s < govde.size(); ++s) {
    const char c = govde[s];
    if (dizgide) {
      if (c == '\\') ++s;
      else if (c == '"') dizgide = false;
      continue;
    }
    if (c == '"') dizgide = true;
    else if (c == '{' || c == '[') ++derinlik;
    else if (c == '}' || c == ']') {
      if (derinlik == 0) break;
      --derinlik;
    } else if (c == ',' && derinlik == 0) break;
  }
  return govde.substr(b, s - b);
}

/// The method's name, from the first "method" member on: one search that stops
/// early, not one pass over a large body per name tried.
inline std::string_view metot(std::string_view govde) {
  const std::size_t m = govde.find("\"method\":\"");
  if (m == std::string_view::npos) return {};
  std::string_view s = govde.substr(m + 10);
  return s.substr(0, s.find('"'));
}

/// Appends `s` inside a JSON string, escaping only quote, backslash and control bytes.
inline void kacisliEkle(std::string& c, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t parca = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b != '"' && b != '\\' && b >= 0x20) continue;
    c.append(s.data() + parca, i - parca);
    if (b == '"' || b == '\\') {
      c.push_back('\\');
      c.push_back(static_cast<char>(b));
    } else {
      const char k[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 15]};
      c.append(k, 6);
    }
    parca = i + 1;
  }
  c.append(s.data() + parca, s.size() - parca);
}

/// The canned reply body for a method answered by the reader itself.
inline void hazirYanit(std::string& g, std::string_view id, std::string_view m) {
  g.assign(R"({"jsonrpc":"2.0","id":)");
  g.append(id);
  if (m == "zelmun/ping") {
    g += R"(,"result":{}})";
  } else if (m == "zelmun/merhaba") {
    g += R"(,"result":{"eklenti":"taban","protokol":2}})";
  } else {
    g += R"(,"error":{"code":-32601,"message":"islem desteklenmiyor"}})";
  }
}

/// The "merhaba" reply body: the params echoed inside a string.
inline void merhabaYaniti(std::string& g, std::string_view id, std::string_view params) {
  g.assign(R"({"jsonrpc":"2.0","id":)");
  g.append(id);
  g += R"(,"result":{"ayar":"","mesaj":"merhaba","veri":")";
  kacisliEkle(g, params);
  g += "\"}}";
}

/// Header and body in one block, ready for one write.
inline void cercevele(std::string& cikti, const std::string& g) {
  cikti.assign("Content-Length: ");
  cikti += std::to_string(g.size());
  cikti += "\r\n\r\n";
  cikti += g;
}

}  // namespace zelmun::taban
