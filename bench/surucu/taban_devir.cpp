// The floor with one hand-off: zelmun-taban's framing and canned replies, except that
// each "merhaba" goes to one of four worker threads through a locked queue and a
// condition variable, and the worker writes the reply under a write lock. That is
// the least a plugin pays whose reader never runs an operation itself; next to
// zelmun-taban it shows what the hand-off alone costs on this machine.
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string girdi;      // bytes read and not yet used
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

std::mutex yazMu;

bool yaz(const std::string& s) {
  std::lock_guard lk(yazMu);
  std::size_t p = 0;
  while (p < s.size()) {
    const ssize_t n = ::write(1, s.data() + p, s.size() - p);
    if (n <= 0) return false;
    p += static_cast<std::size_t>(n);
  }
  return true;
}

// As in zelmun-taban: the value after `"ad":`, up to a ',' or '}' at depth 0.
std::string_view uye(std::string_view govde, std::string_view ad) {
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

void cercevele(std::string& cikti, const std::string& g) {
  cikti.assign("Content-Length: ");
  cikti += std::to_string(g.size());
  cikti += "\r\n\r\n";
  cikti += g;
}

// One "merhaba" on its way to a worker: its id, then a NUL, then its params.
std::mutex kuyrukMu;
std::condition_variable kuyrukCv;
std::deque<std::string> kuyruk;  // guarded by kuyrukMu

void isci() {
  std::string is;
  std::string g;
  std::string cikti;
  for (;;) {
    {
      std::unique_lock lk(kuyrukMu);
      kuyrukCv.wait(lk, [] { return !kuyruk.empty(); });
      is = std::move(kuyruk.front());
      kuyruk.pop_front();
    }
    const std::size_t z = is.find('\0');
    g.assign(R"({"jsonrpc":"2.0","id":)");
    g.append(is, 0, z);
    g += R"(,"result":{"ayar":"","mesaj":"merhaba","veri":")";
    kacisliEkle(g, std::string_view(is).substr(z + 1));
    g += "\"}}";
    cercevele(cikti, g);
    if (!yaz(cikti)) std::_Exit(0);
  }
}

}  // namespace

int main() {
  for (int i = 0; i < 4; ++i) std::thread(isci).detach();
  std::string g;
  std::string cikti;
  for (;;) {
    std::size_t bitis;
    while ((bitis = girdi.find("\r\n\r\n", konum)) == std::string::npos) {
      // The workers wait forever, so the end of input ends the process at once; the
      // driver closes the input only after it has read every reply.
      if (!doldur()) std::_Exit(0);
    }
    const std::size_t cl = girdi.find("Content-Length:", konum);
    const std::size_t uzunluk = std::strtoul(girdi.c_str() + cl + 15, nullptr, 10);
    const std::size_t basGoreli = bitis + 4 - konum;
    while (girdi.size() - konum < basGoreli + uzunluk) {
      if (!doldur()) std::_Exit(0);
    }
    const std::string_view govde(girdi.data() + konum + basGoreli, uzunluk);
    konum += basGoreli + uzunluk;

    const std::string_view id = uye(govde, "\"id\":");
    if (id.empty()) continue;
    std::string_view metot;
    if (const std::size_t m = govde.find("\"method\":\""); m != std::string_view::npos) {
      metot = govde.substr(m + 10);
      metot = metot.substr(0, metot.find('"'));
    }
    if (metot == "merhaba") {
      std::string is(id);
      is += '\0';
      is += uye(govde, "\"params\":");
      {
        std::lock_guard lk(kuyrukMu);
        kuyruk.push_back(std::move(is));
      }
      kuyrukCv.notify_one();
      continue;
    }
    g.assign(R"({"jsonrpc":"2.0","id":)");
    g.append(id);
    if (metot == "zelmun/ping") {
      g += R"(,"result":{}})";
    } else if (metot == "zelmun/merhaba") {
      g += R"(,"result":{"eklenti":"taban","protokol":2}})";
    } else {
      g += R"(,"error":{"code":-32601,"message":"islem desteklenmiyor"}})";
    }
    cercevele(cikti, g);
    if (!yaz(cikti)) std::_Exit(0);
  }
}
