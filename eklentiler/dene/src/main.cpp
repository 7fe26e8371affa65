// eklenti-dene: start a plugin, speak the host's half of the protocol with it, show what it does.
#include "ekran.h"
#include "gorev.h"
#include "oturum.h"
#include "web/web.h"

int main(int argc, char** argv) {
  auto okunan = zelmun::dene::GorevOku(argc, argv);
  if (okunan.cikis) return *okunan.cikis;
  zelmun::dene::Ekran ekran;
  if (okunan.gorev.web) return zelmun::dene::web::Calistir(okunan.gorev, ekran);
  return zelmun::dene::Calistir(okunan.gorev, ekran);
}
