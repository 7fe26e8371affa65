// The floor: what pipes and framing cost and nothing more. It reads frames, finds
// the "id" and the method by searching the bytes, and answers each request with a
// canned reply in one write(2). "merhaba" echoes its params inside a string,
// escaping only quote, backslash and control bytes. No JSON is parsed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string girdi;     // bytes read and not yet used
std::size_t konum = 0;  // start of the unused bytes

bool doldur() {
  if (konum > 0) {
    girdi.erase(0, konum);
    konum = 0;
  }
  char b[65536];
  const ssize_t n = ::read(0, b, sizeof b);
  if (n <= 0) return false;
  girdi.append(b, static_cast<std::size_t>(n));
  return true;
}

bool yaz(const std::string& s) {
  std::size_t p = 0;
  while (p < s.size()) {
    const ssize_t n = ::write(1, s.data() + p, s.size() - p);
    if (n <= 0) return false;
    p += static_cast<std::size_t>(n);
  }
  return true;
}

// The text of the value after `"ad":`, up to the next ',' or '}' at depth 0 for
// the id; the whole object or value for params.
std::string_view uye(std::string_view govde, std::string_view ad) {
  const std::size_t p = govde.find(ad);
  if (p == std::string_view::npos) return {};
  std::size_t b = p + ad.size();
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

void kacisliEkle(std::string& c, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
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

}  // namespace

int main() {
  // Both buffers live across frames: a fresh multi-megabyte block per frame would
  // measure the allocator and page faults, which are no part of the floor.
  std::string g;
  std::string cikti;
  for (;;) {
    std::size_t bitis;
    while ((bitis = girdi.find("\r\n\r\n", konum)) == std::string::npos) {
      if (!doldur()) return 0;
    }
    const std::size_t cl = girdi.find("Content-Length:", konum);
    const std::size_t uzunluk = std::strtoul(girdi.c_str() + cl + 15, nullptr, 10);
    const std::size_t basGoreli = bitis + 4 - konum;  // offsets survive doldur()'s shift
    while (girdi.size() - konum < basGoreli + uzunluk) {
      if (!doldur()) return 0;
    }
    const std::string_view govde(girdi.data() + konum + basGoreli, uzunluk);
    konum += basGoreli + uzunluk;

    const std::string_view id = uye(govde, "\"id\":");
    if (id.empty()) continue;
    // The method's name, from the first "method" member on: one search that stops
    // early, not one pass over a large body per name tried.
    std::string_view metot;
    if (const std::size_t m = govde.find("\"method\":\""); m != std::string_view::npos) {
      metot = govde.substr(m + 10);
      metot = metot.substr(0, metot.find('"'));
    }
    g.assign(R"({"jsonrpc":"2.0","id":)");
    g.append(id);
    if (metot == "zelmun/ping") {
      g += R"(,"result":{}})";
    } else if (metot == "zelmun/merhaba") {
      g += R"(,"result":{"eklenti":"taban","protokol":2}})";
    } else if (metot == "merhaba") {
      g += R"(,"result":{"ayar":"","mesaj":"merhaba","veri":")";
      kacisliEkle(g, uye(govde, "\"params\":"));
      g += "\"}}";
    } else {
      g += R"(,"error":{"code":-32601,"message":"islem desteklenmiyor"}})";
    }
    cikti.assign("Content-Length: ");
    cikti += std::to_string(g.size());
    cikti += "\r\n\r\n";
    cikti += g;
    if (!yaz(cikti)) return 0;
  }
}
