// eklenti-dene: start a plugin, speak the host's half of the protocol with it, show what it does.
#include <iostream>

#include "ekran.h"
#include "gorev.h"
#include "kayit.h"
#include "oturum.h"
#include "web/web.h"

// Chooses among four runs. Session options are stripped first; a replay then goes to a page or to
// the terminal comparison, and otherwise the remaining arguments become a task, run on a page or
// at the terminal.
int main(int argc, char** argv) {
  auto oturum = zelmun::dene::OturumGoreviOku(argc, argv);
  if (oturum.cikis) return *oturum.cikis;
  if (oturum.oynat) {
    zelmun::dene::Ekran ekran;
    if (oturum.web) return zelmun::dene::web::KayitGoster(*oturum.web, *oturum.oynat, oturum.oynatDosyasi, ekran);
    return zelmun::dene::Oynat(oturum, ekran);
  }
  auto okunan = zelmun::dene::GorevOku(static_cast<int>(oturum.kalan.size()), oturum.kalan.data());
  // An empty cikis does not equal 0, so this prints only when GorevOku itself ends with status 0.
  if (oturum.yardim && okunan.cikis == 0) std::cout << zelmun::dene::OturumYardimi();
  if (okunan.cikis) return *okunan.cikis;
  okunan.gorev.kayit = oturum.yazici;
  okunan.gorev.kayitDosyasi = oturum.kaydetDosyasi;
  zelmun::dene::Ekran ekran;
  if (okunan.gorev.web) return zelmun::dene::web::Calistir(okunan.gorev, ekran);
  return zelmun::dene::Calistir(okunan.gorev, ekran);
}
