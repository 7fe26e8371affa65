// The example plugin's operations: one for each service of the library.
#include "islemler.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace zelmun::ornek {

sdk::Sonuc Merhaba(sdk::Cagri& c) {
  c.Gunlukle("merhaba islemi cagrildi");
  // Written straight as JSON text, the members in byte order of their names: the
  // bytes a nlohmann::json object would give, without building one.
  sdk::JsonYazici y;
  y.NesneAc().Ad("ayar").Dizgi(c.Ayar).Ad("mesaj").Dizgi("merhaba").Ad("veri").Dizgi(c.Veri).NesneKapat();
  return y;
}

sdk::Sonuc Parca(sdk::Cagri& c) {
  constexpr std::array<std::string_view, 3> parcalar = {R"({"sonuc":")", "dosya", R"("})"};
  for (std::int64_t n = 0; n < 3; ++n) {
    if (sdk::Sorun s = c.ParcaGonder("p1", n, 3, parcalar[static_cast<std::size_t>(n)])) return s;
  }
  sdk::JsonYazici y;
  y.NesneAc().Ad("parcaId").Dizgi("p1").NesneKapat();
  return y;
}

sdk::Sonuc Onay(sdk::Cagri& c) {
  auto [izin, s] = c.OnayIste("demo");
  if (s) return s;
  sdk::JsonYazici y;
  y.NesneAc().Ad("izin").Mantik(izin).NesneKapat();
  return y;
}

void Kaydet(sdk::Eklenti& e) {
  e.Kayit("merhaba", Merhaba);
  e.Kayit("parca", Parca);
  e.Kayit("onay", Onay);
}

}  // namespace zelmun::ornek
