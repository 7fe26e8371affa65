// The host's object: starting the threads and the orderly end.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "konak_ic.h"

namespace zelmun::konak {


namespace {

void kapat(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Makes `fd` (an eventfd) readable for good: whoever polls it stops.
void durdur(int fd) noexcept {
  const std::uint64_t bir = 1;
  while (::write(fd, &bir, sizeof bir) < 0 && errno == EINTR) {
  }
}

}  // namespace

Konak::Konak(std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}

sdk::Sonuclu<std::unique_ptr<Konak>> Konak::Baslat(Secenekler s) {
  sdk::SigpipeYoksay();
  auto ic = std::make_unique<Ic>();
  ic->secenek = std::move(s);
  if (ic->secenek.GecmisSayisi > 0) ic->gecmis = std::make_unique<Gecmis>(ic->secenek.GecmisSayisi);
  ic->durOkuyucu = ::eventfd(0, EFD_CLOEXEC);
  ic->durStderr = ::eventfd(0, EFD_CLOEXEC);
  ic->durYazici = ::eventfd(0, EFD_CLOEXEC);
  auto kapatHepsi = [&ic] {
    kapat(ic->durOkuyucu);
    kapat(ic->durStderr);
    kapat(ic->durYazici);
  };
  if (ic->durOkuyucu < 0 || ic->durStderr < 0 || ic->durYazici < 0) {
    const sdk::Sorun hata = sistemSorunu("eventfd", errno);
    kapatHepsi();
    return {nullptr, hata};
  }
  auto [surec, hata] = surecBaslat(ic->secenek);
  if (hata) {
    kapatHepsi();
    return {nullptr, hata};
  }
  ic->surec = surec;
  if (ic->secenek.Tutanak) ic->kayitBasladi();
  {
    sdk::KilitTut lk(ic->yazMu);  // no thread exists yet: taken so the rule has no exception
    ic->girdiFd = surec.girdi;
  }
  ic->ciktiFd = surec.cikti;
  ic->hataFd = surec.hata;
  ic->okumaHazirla();
  // From here on the destructor cleans up: the process, the pipes and the threads.
  ic->onayKanali = std::make_shared<OnayKanali>();
  std::unique_ptr<Konak> k(new Konak(std::move(ic)));
  Ic* p = k->ic_.get();
  {
    sdk::KilitTut lk(p->onayKanali->mu);
    p->onayKanali->ic = p;
  }
  try {
    p->okuyucu = std::thread([p] { p->okuyucuDongusu(); });
    p->stderrOkuyucu = std::thread([p] { p->stderrDongusu(); });
  } catch (const std::system_error& e) {
    return {nullptr, sdk::Sorun::Yeni(std::string("konak: is parcacigi baslatilamadi: ") + e.what())};
  }
  return {std::move(k), {}};
}

void Konak::Ic::okuyucuDurdur() {
  // Nobody takes the turn from now on; the reader thread ends once whoever holds it
  // has let go, which the stop descriptor makes soon.
  {
    sdk::KilitTut lk(sira->mu);
    sira->kapali = true;
  }
  sira->okuyucuCv.notify_all();
  sdk::KilitTut lk(kapatMu);
  if (okuyucu.joinable()) {
    durdur(durOkuyucu);
    okuyucu.join();
  }
  kapat(ciktiFd);
}

sdk::Sorun Konak::CiktiyiKapat() {
  if (ic_->okuyucuIcinde()) {
    return sdk::Sorun::Yeni("konak: CiktiyiKapat okuyucunun geri cagrisindan cagrilamaz");
  }
  ic_->okuyucuDurdur();
  return {};
}

Konak::~Konak() {
  (void)GirdiyiKapat();
  {
    // Answers being written fail at once now that the input is closed.
    OnayKanali& k = *ic_->onayKanali;
    sdk::KilitTut lk(k.mu);
    k.ic = nullptr;
    while (k.gonderen > 0) lk.Bekle(k.cv);
  }
  ic_->sonlandir();
  ic_->okuyucuDurdur();
  // The reader thread, which starts the sending thread, has ended; and the input is
  // closed, which ends the sending thread.
  std::thread gonderici;
  {
    sdk::KilitTut lk(ic_->yazMu);
    gonderici = std::move(ic_->gonderici);
  }
  if (gonderici.joinable()) gonderici.join();
  durdur(ic_->durStderr);
  if (ic_->stderrOkuyucu.joinable()) ic_->stderrOkuyucu.join();
  kapat(ic_->hataFd);
  kapat(ic_->durOkuyucu);
  kapat(ic_->durStderr);
  kapat(ic_->durYazici);
  kapat(ic_->surec.pidFd);
}

}  // namespace zelmun::konak
