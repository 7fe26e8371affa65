// Byte streams: file descriptors, memory, and the buffered reader frames are read with.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include "cerceve_ic.h"

namespace zelmun::sdk {

Sorun sistemSorunu(const char* islem, int hata) {
  return Sorun::Yeni(std::string("sdk: ") + islem + ": " + std::system_category().message(hata));
}

// Without this, writing to a pipe whose reader has gone would kill the process instead of failing
// with EPIPE. Only the default action is replaced, so a handler the program has installed stays.
void SigpipeYoksay() noexcept {
  static std::once_flag bir;
  std::call_once(bir, [] {
    struct sigaction eski {};
    if (sigaction(SIGPIPE, nullptr, &eski) == 0 && eski.sa_handler == SIG_DFL) {
      struct sigaction yeni {};
      yeni.sa_handler = SIG_IGN;
      sigemptyset(&yeni.sa_mask);
      sigaction(SIGPIPE, &yeni, nullptr);
    }
  });
}

Sonuclu<std::size_t> FdGirdi::Oku(std::span<char> tampon) {
  for (;;) {
    const ssize_t n = ::read(fd_, tampon.data(), tampon.size());
    // Zero is passed on without an error: it is how a source reports its end.
    if (n >= 0) return {static_cast<std::size_t>(n), {}};
    if (errno != EINTR) return {0, sistemSorunu("read", errno)};
  }
}

FdCikti::FdCikti(int fd) noexcept : fd_(fd) { SigpipeYoksay(); }

// A write may take only part of the bytes, so the rest is offered again. After an error, what was
// already written stays written and the caller is not told how much.
Sorun FdCikti::Yaz(std::string_view bayt) {
  while (!bayt.empty()) {
    const ssize_t n = ::write(fd_, bayt.data(), bayt.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sistemSorunu("write", errno);
    }
    bayt.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Sonuclu<std::size_t> BellekGirdi::Oku(std::span<char> tampon) {
  std::size_t n = std::min(tampon.size(), bayt_.size() - konum_);
  // A nonzero `parcaBoyu_` forces short reads: with 3, ten bytes come as 3, 3, 3 and 1.
  if (parcaBoyu_ != 0) n = std::min(n, parcaBoyu_);
  std::memcpy(tampon.data(), bayt_.data() + konum_, n);
  konum_ += n;
  return {n, {}};
}

// At least one byte, because a read into an empty buffer returns zero, which `doldur` takes for
// the end.
TamponluOkuyucu::TamponluOkuyucu(Girdi& kaynak, std::size_t boyut)
    : kaynak_(kaynak), tampon_(new char[std::max<std::size_t>(boyut, 1)]), boyut_(std::max<std::size_t>(boyut, 1)) {}

TamponluOkuyucu::~TamponluOkuyucu() = default;

// Overwrites the buffer from its start, so it may be called only when `bas_ == son_`.
Sorun TamponluOkuyucu::doldur() {
  bas_ = son_ = 0;
  auto [n, s] = kaynak_.Oku({tampon_.get(), boyut_});
  if (s) return s;
  if (n == 0) return ErrGirdiSonu;
  son_ = n;
  return {};
}

Sonuclu<std::size_t> TamponluOkuyucu::Oku(std::span<char> hedef) {
  if (hedef.empty()) return {0, {}};
  if (bas_ == son_) {
    // Skipping the buffer keeps the byte order only because it is empty here.
    if (hedef.size() >= boyut_) return kaynak_.Oku(hedef);
    if (Sorun s = doldur()) return {0, s == ErrGirdiSonu ? Sorun() : s};
  }
  const std::size_t n = std::min(hedef.size(), son_ - bas_);
  std::memcpy(hedef.data(), tampon_.get() + bas_, n);
  bas_ += n;
  return {n, {}};
}

// Appends to `satir`, newline included, and `maks` counts only what this call adds: with 5,
// "abcd\n" fits and "abcde\n" fails. If the input ends mid-line, the part read stays in `satir`.
Sorun TamponluOkuyucu::SatirOku(std::string& satir, std::size_t maks) {
  const std::size_t ilkBoy = satir.size();
  for (;;) {
    if (bas_ == son_) {
      if (Sorun s = doldur()) return s;
    }
    const char* b = tampon_.get() + bas_;
    const auto* lf = static_cast<const char*>(std::memchr(b, '\n', son_ - bas_));
    const std::size_t al = lf ? static_cast<std::size_t>(lf - b) + 1 : son_ - bas_;
    // A line longer than the limit fails as soon as it is seen to be so.
    if (satir.size() - ilkBoy + al > maks) return ErrCerceve;
    satir.append(b, al);
    bas_ += al;
    if (lf) return {};
  }
}

Sorun TamponluOkuyucu::TamOku(std::span<char> hedef) {
  std::size_t alinan = std::min(hedef.size(), son_ - bas_);
  std::memcpy(hedef.data(), tampon_.get() + bas_, alinan);
  bas_ += alinan;
  while (alinan < hedef.size()) {
    // The rest goes straight into the destination: no second copy of a large body.
    auto [n, s] = kaynak_.Oku(hedef.subspan(alinan));
    if (s) return s;
    // The end before the first byte is a plain end of input; after 4 of 10 bytes it is an
    // unexpected one.
    if (n == 0) return alinan == 0 ? ErrGirdiSonu : ErrBeklenmedikSon;
    alinan += n;
  }
  return {};
}

}  // namespace zelmun::sdk
