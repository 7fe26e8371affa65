// The example plugin "ornek": one operation for each service of the library.
#include <zelmun/sdk/sdk.h>

#include <array>
#include <string_view>

namespace sdk = zelmun::sdk;

int main() {
  auto e = sdk::Yeni("ornek");

  e->Kayit("merhaba", [](sdk::Cagri& c) -> sdk::Sonuc {
    c.Gunlukle("merhaba islemi cagrildi");
    // Member by member: a braced list would first build a two-element array for
    // every member, which costs more than everything else this request does.
    nlohmann::json sonuc;
    sonuc["ayar"] = std::move(c.Ayar);
    sonuc["mesaj"] = "merhaba";
    sonuc["veri"] = std::move(c.Veri);
    return sonuc;
  });

  e->Kayit("parca", [](sdk::Cagri& c) -> sdk::Sonuc {
    constexpr std::array<std::string_view, 3> parcalar = {R"({"sonuc":")", "dosya", R"("})"};
    for (std::int64_t n = 0; n < 3; ++n) {
      if (sdk::Sorun s = c.ParcaGonder("p1", n, 3, parcalar[static_cast<std::size_t>(n)])) return s;
    }
    return nlohmann::json{{"parcaId", "p1"}};
  });

  e->Kayit("onay", [](sdk::Cagri& c) -> sdk::Sonuc {
    auto [izin, s] = c.OnayIste("demo");
    if (s) return s;
    return nlohmann::json{{"izin", izin}};
  });

  // The raw descriptors: every frame reaches the host when its write returns.
  sdk::FdGirdi in(0);
  sdk::FdCikti out(1);
  (void)e->Calistir(in, out);  // whatever ended the loop, the plugin ends normally
  return 0;
}
