// The inspector's run: listen, start the plugin, serve until a signal, end everything.
#include "web/web.h"

#include <pthread.h>

#include <csignal>
#include <thread>

#include "web/adres.h"
#include "web/denetci.h"
#include "web/gozlem.h"
#include "web/sunucu.h"
#include "zelmun/sdk/cerceve.h"

namespace zelmun::dene::web {

int Calistir(const Gorev& g, Ekran& ekran) {
  std::string hata;
  const auto adres = AdresOku(*g.web, hata);
  if (!adres) {
    ekran.Not(hata);
    return Kullanim;
  }
  // Taken by sigwait below: blocked before any thread starts, so no thread of the
  // server or the host library is chosen to run a default action instead.
  sigset_t sinyaller;
  sigemptyset(&sinyaller);
  sigaddset(&sinyaller, SIGINT);
  sigaddset(&sinyaller, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinyaller, nullptr);
  sdk::SigpipeYoksay();  // a page that goes away mid-write makes the write fail

  const std::string anahtar = AnahtarUret();
  if (anahtar.empty()) {
    ekran.Not("cannot read the system's random source for the page's key");
    return Baslatilamadi;
  }
  Gozlem gozlem;
  Denetci denetci(g, gozlem);
  Sunucu sunucu(*adres, anahtar, gozlem, denetci);
  if (sunucu.Bagla() < 0) {
    ekran.Not("cannot listen on " + *g.web);
    return Kullanim;
  }
  if (std::string err = denetci.Baslat(); !err.empty()) {
    ekran.Not("cannot start the plugin: " + err);
    return Baslatilamadi;
  }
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
  denetci.Durdur();
  return Tamam;
}

}  // namespace zelmun::dene::web
