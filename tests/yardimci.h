// Helpers shared by the tests: building frames and splitting them strictly, memory
// sinks, pipes, capturing fd 2, and a counter to wait on.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cerceve_ic.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::sdk::test {

/// A whole frame around `govde`, as the library writes it.
inline std::string cerceveMetni(std::string_view govde) {
  return "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + std::string(govde);
}

/// The frames around each of `govdeler`, one after another.
inline std::string cerceveler(const std::vector<std::string>& govdeler) {
  std::string t;
  for (const auto& g : govdeler) t += cerceveMetni(g);
  return t;
}

/// Bytes of `s` from `p` for a failure message: quoted, at most 32 of them, line
/// ends and other control bytes escaped so that a stray CR shows.
inline std::string alinti(std::string_view s, std::size_t p = 0) {
  constexpr std::size_t enCok = 32;
  s = s.substr(std::min(p, s.size()));
  std::string o = "\"";
  for (const char c : s.substr(0, enCok)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r') {
      o += "\\r";
    } else if (c == '\n') {
      o += "\\n";
    } else if (c == '"' || c == '\\') {
      o += '\\';
      o += c;
    } else if (b < 0x20 || b >= 0x7f) {
      constexpr char hex[] = "0123456789abcdef";
      o += "\\x";
      o += hex[b >> 4];
      o += hex[b & 15];
    } else {
      o += c;
    }
  }
  o += '"';
  if (s.size() > enCok) o += "...";
  return o;
}

/// A frame header as the library writes it, read from the start of some bytes.
struct Baslik {
  std::size_t uzunluk = 0;  // N of "Content-Length: N"
  std::size_t boy = 0;      // bytes of the header, the blank line included
  std::string sorun;        // what is wrong with it; empty when nothing is
};

/// Reads exactly "Content-Length: N\r\n\r\n" from the start of `bayt`: the name in
/// that case, one space, N in decimal digits without sign or leading zero, CR LF,
/// and the blank line. Anything else, even what a lenient reader would take (other
/// header lines, spaces, a bare LF), is a fault here: it is not what the library
/// writes.
inline Baslik baslikOku(std::string_view bayt) {
  constexpr std::string_view ad = "Content-Length: ";
  constexpr std::string_view son = "\r\n\r\n";
  // Far more than any frame needs, far fewer than would overflow.
  constexpr std::size_t enCokRakam = 12;
  Baslik b;
  if (!bayt.starts_with(ad)) {
    b.sorun = ad.starts_with(bayt) ? "the stream ends inside the header"
                                   : "expected \"Content-Length: \", found " + alinti(bayt);
    return b;
  }
  std::size_t p = ad.size();
  while (p < bayt.size() && bayt[p] >= '0' && bayt[p] <= '9') ++p;
  const std::string_view rakamlar = bayt.substr(ad.size(), p - ad.size());
  if (rakamlar.empty()) {
    b.sorun = p == bayt.size() ? "the stream ends inside the header"
                               : "the length is not a decimal number: " + alinti(bayt, ad.size());
    return b;
  }
  if (rakamlar.size() > 1 && rakamlar[0] == '0') {
    b.sorun = "the length " + alinti(rakamlar) + " has a leading zero";
    return b;
  }
  if (rakamlar.size() > enCokRakam) {
    b.sorun = "the length " + alinti(rakamlar) + " has too many digits";
    return b;
  }
  for (const char c : rakamlar) b.uzunluk = b.uzunluk * 10 + static_cast<std::size_t>(c - '0');
  const std::string_view sonra = bayt.substr(p, son.size());
  if (sonra != son) {
    b.sorun = son.starts_with(sonra) ? "the stream ends inside the header"
                                     : "the length " + std::string(rakamlar) + " is followed by " + alinti(bayt, p) +
                                           " instead of \"\\r\\n\\r\\n\"";
    return b;
  }
  b.boy = p + son.size();
  return b;
}

/// What `cerceveleriAyir` found.
struct Ayrim {
  std::vector<std::string> govdeler;  // the bodies of the whole frames before any fault
  std::string sorun;                  // which frame was wrong and how; empty when none was
};

/// Splits `akis` into frames exactly as the library writes them: each a header
/// `baslikOku` accepts and a body of exactly the length it names, and the stream
/// ending where the last body ends. Stops at the first fault.
inline Ayrim cerceveleriAyir(std::string_view akis) {
  Ayrim a;
  std::size_t p = 0;
  for (std::size_t sira = 1; p < akis.size(); ++sira) {
    const std::string yer = "frame " + std::to_string(sira) + " at byte " + std::to_string(p) + ": ";
    const Baslik b = baslikOku(akis.substr(p));
    if (!b.sorun.empty()) {
      a.sorun = yer + b.sorun;
      return a;
    }
    const std::size_t kalan = akis.size() - p - b.boy;
    if (b.uzunluk > kalan) {
      a.sorun = yer + "the length is " + std::to_string(b.uzunluk) + " but only " + std::to_string(kalan) +
                " bytes follow the header";
      return a;
    }
    a.govdeler.emplace_back(akis.substr(p + b.boy, b.uzunluk));
    p += b.boy + b.uzunluk;
  }
  return a;
}

// The failures below name the caller's line. std::source_location would say it,
// but clang 14 has no std::source_location with libstdc++; both compilers have
// these built-ins.

/// The bodies of the frames in `akis`, in order. A stream that is not exactly whole
/// frames as the library writes them is a test failure saying which frame and what
/// was wrong; the bodies before that frame are returned.
inline std::vector<std::string> govdeler(std::string_view akis, const char* dosya = __builtin_FILE(),
                                         int satir = __builtin_LINE()) {
  Ayrim a = cerceveleriAyir(akis);
  if (!a.sorun.empty()) ADD_FAILURE_AT(dosya, satir) << a.sorun;
  return std::move(a.govdeler);
}

/// The body of `cerceve`, which must be exactly one frame as the library writes it;
/// otherwise a test failure and an empty text.
inline std::string govdesi(std::string_view cerceve, const char* dosya = __builtin_FILE(),
                           int satir = __builtin_LINE()) {
  Ayrim a = cerceveleriAyir(cerceve);
  if (!a.sorun.empty()) {
    ADD_FAILURE_AT(dosya, satir) << a.sorun;
    return {};
  }
  if (a.govdeler.size() != 1) {
    ADD_FAILURE_AT(dosya, satir) << "expected one frame, found " << a.govdeler.size();
    return {};
  }
  return std::move(a.govdeler[0]);
}

/// A sink that keeps what it gets; it can be told to fail.
class BellekCikti final : public Cikti {
 public:
  Sorun Yaz(std::string_view bayt) override {
    std::lock_guard lk(mu_);
    ++yazma_;
    if (bozuk_) return hata_;
    metin_.append(bayt);
    return {};
  }
  std::string metin() const {
    std::lock_guard lk(mu_);
    return metin_;
  }
  int yazmaSayisi() const {
    std::lock_guard lk(mu_);
    return yazma_;
  }
  void boz(Sorun hata = Sorun::Yeni("test: yazilamadi")) {
    std::lock_guard lk(mu_);
    bozuk_ = true;
    hata_ = std::move(hata);
  }

 private:
  mutable std::mutex mu_;
  std::string metin_;
  int yazma_ = 0;
  bool bozuk_ = false;
  Sorun hata_;
};

/// A sink that hands every write to a function, which decides what the write
/// returns.
class KancaCikti final : public Cikti {
 public:
  explicit KancaCikti(std::function<Sorun(std::string_view)> f) : f_(std::move(f)) {}
  Sorun Yaz(std::string_view bayt) override { return f_(bayt); }

 private:
  std::function<Sorun(std::string_view)> f_;
};

/// A pipe; both ends closed on destruction unless taken.
struct Boru {
  int oku = -1;
  int yaz = -1;
  Boru() {
    int f[2];
    if (::pipe2(f, O_CLOEXEC) == 0) {
      oku = f[0];
      yaz = f[1];
    }
  }
  ~Boru() {
    kapatOku();
    kapatYaz();
  }
  void kapatOku() {
    if (oku >= 0) ::close(oku);
    oku = -1;
  }
  void kapatYaz() {
    if (yaz >= 0) ::close(yaz);
    yaz = -1;
  }
  Boru(const Boru&) = delete;
  Boru& operator=(const Boru&) = delete;
};

/// Redirects fd 2 into a pipe while alive; `bitir()` restores it and returns what
/// was written. A thread drains the pipe so writers never block on it.
class StderrYakala {
 public:
  StderrYakala() {
    eski_ = ::dup(2);
    ::dup2(boru_.yaz, 2);
    boru_.kapatYaz();
    okuyucu_ = std::thread([this] {
      char b[4096];
      for (;;) {
        const ssize_t n = ::read(boru_.oku, b, sizeof b);
        if (n <= 0) return;
        std::lock_guard lk(mu_);
        metin_.append(b, static_cast<std::size_t>(n));
      }
    });
  }
  ~StderrYakala() { bitir(); }
  std::string bitir() {
    if (eski_ >= 0) {
      ::dup2(eski_, 2);  // closes the pipe's last write end: the reader sees EOF
      ::close(eski_);
      eski_ = -1;
      okuyucu_.join();
    }
    std::lock_guard lk(mu_);
    return metin_;
  }

 private:
  Boru boru_;
  int eski_ = -1;
  std::thread okuyucu_;
  std::mutex mu_;
  std::string metin_;
};

/// Counts events from any thread; a test waits, with a limit, until enough of them
/// have happened, so a lost wake-up fails the test instead of hanging it.
class Sayac {
 public:
  void arttir() {
    {
      std::lock_guard lk(mu_);
      ++n_;
    }
    cv_.notify_all();
  }
  /// False when `sinir` passes before the count reaches `hedef`.
  [[nodiscard]] bool bekle(int hedef, std::chrono::nanoseconds sinir = std::chrono::seconds(10)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, sinir, [&] { return n_ >= hedef; });
  }
  int deger() {
    std::lock_guard lk(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;  // guarded by mu_
};

}  // namespace zelmun::sdk::test
