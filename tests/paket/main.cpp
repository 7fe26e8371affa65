// Answers the handshake when given one frame on stdin: proof that the package links.
#include <zelmun/sdk/sdk.h>

int main() {
  auto e = zelmun::sdk::Yeni("paket");
  e->Kayit("selam", [](zelmun::sdk::Cagri&) -> zelmun::sdk::Sonuc { return nlohmann::json{{"selam", true}}; });
  zelmun::sdk::FdGirdi in(0);
  zelmun::sdk::FdCikti out(1);
  return e->Calistir(in, out) == zelmun::sdk::ErrGirdiSonu ? 0 : 1;
}
