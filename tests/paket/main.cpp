// A plugin built against the library as a user outside this tree builds it: it answers
// the handshake and "selam", and with --surum prints the version of the headers.
#include <zelmun/sdk/sdk.h>
#include <zelmun/sdk/surum.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--surum") == 0) {
    std::printf("%.*s %d.%d.%d %d\n", static_cast<int>(zelmun::sdk::Surum.size()), zelmun::sdk::Surum.data(),
                ZELMUN_SDK_SURUM_ANA, ZELMUN_SDK_SURUM_ARA, ZELMUN_SDK_SURUM_YAMA, ZELMUN_SDK_SURUM);
    return 0;
  }
  auto e = zelmun::sdk::Yeni("paket");
  e->Kayit("selam", [](zelmun::sdk::Cagri&) -> zelmun::sdk::Sonuc { return nlohmann::json{{"selam", true}}; });
  zelmun::sdk::FdGirdi in(0);
  zelmun::sdk::FdCikti out(1);
  return e->Calistir(in, out) == zelmun::sdk::ErrGirdiSonu ? 0 : 1;
}
