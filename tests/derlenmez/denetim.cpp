// Mistakes the compiler must refuse, one per value of DURUM; DURUM 0 holds the
// uses that must still compile, so a refusal is known to come from the mistake.
#include <zelmun/sdk/sdk.h>

#include <string>
#include <string_view>

namespace sdk = zelmun::sdk;

void dene(sdk::Eklenti& e, sdk::Cagri& c) {
#if DURUM == 0
  e.Gunlukle("%d satir, %s, %v, %%", 1, "iki", 3.5);
  // %d takes every integer type; %s and %v take anything printable.
  const unsigned char bayt = 7;
  c.Gunlukle("%d %d %d %d %s %v", bayt, -1L, 2ULL, short{3}, true, 'c');
  const std::string degisken = "%d";  // held in a variable: wrong types print markers
  c.Gunlukle(degisken, std::string("on"));
  c.Gunlukle("duz metin");
  const std::string bicim = "%q %d";  // held in a variable: not checked
  c.Gunlukle(bicim, 1);
  const char* isaretci = "%d";
  e.Gunlukle(isaretci);
  e.Gunlukle(std::string_view("{}"), 1);
  e.Kayit("merhaba", [](sdk::Cagri&) {});
  const std::string yerlesik = "zelmun/ping";  // on purpose, in a variable
  e.Kayit(yerlesik, [](sdk::Cagri&) -> sdk::Sonuc { return {}; });
#elif DURUM == 1
  c.Gunlukle("%5.2f", 1.0);
#elif DURUM == 2
  e.Gunlukle("{}", 1);
#elif DURUM == 3
  e.Gunlukle("%d ve %d", 1);
#elif DURUM == 4
  c.Gunlukle("yuzde 50%");
#elif DURUM == 5
  e.Kayit("zelmun/ping", [](sdk::Cagri&) -> sdk::Sonuc { return {}; });
#elif DURUM == 6
  e.Kayit("zelmun/merhaba", [](sdk::Cagri&) {});
#elif DURUM == 7
  c.Gunlukle("sayi: %d", std::string("on"));
#elif DURUM == 8
  e.Gunlukle("%s ve %d", 1, 2.5);
#elif DURUM == 9
  c.Gunlukle("%d", true);
#elif DURUM == 10
  c.Gunlukle("%v %v %v %v %v %v %v %v %v %d", 1, 2, 3, 4, 5, 6, 7, 8, 9, "on");
#endif
  (void)e;
  (void)c;
}
