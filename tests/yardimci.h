// Helpers shared by the tests: frames, memory and pipe streams, and capturing fd 2.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cerceve_ic.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::sdk::test {

/// A whole frame around `govde`, as the library writes it.
inline std::string cerceveMetni(std::string_view govde) {
  return "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + std::string(govde);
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

/// The bodies of the frames in `akis`, in order; fails the frames it cannot read.
inline std::vector<std::string> govdeler(const std::string& akis) {
  std::vector<std::string> sonuc;
  std::size_t p = 0;
  while (p < akis.size()) {
    const std::size_t bos = akis.find("\r\n\r\n", p);
    if (bos == std::string::npos) break;
    const std::string baslik = akis.substr(p, bos - p);
    const std::size_t n = std::stoul(baslik.substr(baslik.find(':') + 1));
    sonuc.push_back(akis.substr(bos + 4, n));
    p = bos + 4 + n;
  }
  return sonuc;
}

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

}  // namespace zelmun::sdk::test
