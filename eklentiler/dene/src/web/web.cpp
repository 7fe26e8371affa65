// The inspector's run: listen, start the plugin, serve until a signal, end everything.
#include "web/web.h"

#include <pthread.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <thread>

#include "web/adres.h"
#include "web/denetci.h"
#include "web/gozlem.h"
#include "web/kayitli.h"
#include "web/oturum_kaydi.h"
#include "web/sunucu.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::dene::web {

namespace {

// Blocks SIGINT and SIGTERM for sigwait: blocked before any thread starts, so no
// thread of the server or the host library is chosen to run a default action instead.
sigset_t sinyalleriAl() {
  sigset_t sinyaller;
  sigemptyset(&sinyaller);
  sigaddset(&sinyaller, SIGINT);
  sigaddset(&sinyaller, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinyaller, nullptr);
  sdk::SigpipeYoksay();  // a page that goes away mid-write makes the write fail
  return sinyaller;
}

// Fixes glibc's thresholds for the server's large blocks (bodies of up to 8 MiB, a
// session file parsed, the whole state for a page). Left to itself, glibc raises them
// to the largest block freed: an 8 MiB body then comes from the heap of whichever
// thread served it, and every such heap keeps its top (8 MiB) for good, since
// `malloc_trim` gives back only the main heap's top. Sixteen uploads at once left
// 40-60 MiB behind that way; with these, what is freed goes back.
void yiginSinirlari() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
#endif
}

// Serves until a signal; the address is printed once serving has begun.
void sun(Sunucu& sunucu, const sigset_t& sinyaller, Ekran& ekran) {
  std::thread sunan([&sunucu] { (void)sunucu.Calistir(); });
  // Connections wait in the listening socket meanwhile; this only makes sure that a
  // signal from now on finds the server to stop. It takes a moment at most.
  while (!sunucu.Hazir()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ekran.Not(sunucu.Adresi());
  int sinyal = 0;
  while (sigwait(&sinyaller, &sinyal) != 0) {
  }
  sunucu.Durdur();
  sunan.join();
}

}  // namespace

int Calistir(const Gorev& g, Ekran& ekran) {
  std::string hata;
  const auto adres = AdresOku(*g.web, hata);
  if (!adres) {
    ekran.Not(hata);
    return Kullanim;
  }
  const sigset_t sinyaller = sinyalleriAl();
  yiginSinirlari();
  const std::string anahtar = AnahtarUret();
  if (anahtar.empty()) {
    ekran.Not("cannot read the system's random source for the page's key");
    return Baslatilamadi;
  }
  Gozlem gozlem;
  OturumKaydi kayit(g.kayit, g.kayitDosyasi);
  Denetci denetci(g, gozlem, kayit);
  Sunucu sunucu(*adres, anahtar, gozlem, &denetci, &kayit);
  if (sunucu.Bagla() < 0) {
    ekran.Not("cannot listen on " + *g.web);
    return Kullanim;
  }
  if (std::string err = denetci.Baslat(); !err.empty()) {
    ekran.Not("cannot start the plugin: " + err);
    return Baslatilamadi;
  }
  sun(sunucu, sinyaller, ekran);
  denetci.Durdur();
  return Tamam;
}

int KayitGoster(const std::string& web, const sdk::Oturum& oturum, const std::string& dosya, Ekran& ekran) {
  std::string hata;
  const auto adres = AdresOku(web, hata);
  if (!adres) {
    ekran.Not(hata);
    return Kullanim;
  }
  const sigset_t sinyaller = sinyalleriAl();
  yiginSinirlari();
  const std::string anahtar = AnahtarUret();
  if (anahtar.empty()) {
    ekran.Not("cannot read the system's random source for the page's key");
    return Baslatilamadi;
  }
  Gozlem gozlem;
  KayitYukle(oturum, dosya, gozlem);
  Sunucu sunucu(*adres, anahtar, gozlem, nullptr, nullptr);
  if (sunucu.Bagla() < 0) {
    ekran.Not("cannot listen on " + web);
    return Kullanim;
  }
  sun(sunucu, sinyaller, ekran);
  return Tamam;
}

}  // namespace zelmun::dene::web
