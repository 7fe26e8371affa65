// The example plugin "ornek": one operation for each service of the library.
#include <zelmun/sdk/sdk.h>

#include "islemler.h"

namespace sdk = zelmun::sdk;

int main() {
  auto e = sdk::Yeni("ornek");
  zelmun::ornek::Kaydet(*e);
  // The raw descriptors: every frame reaches the host when its write returns.
  sdk::FdGirdi in(0);
  sdk::FdCikti out(1);
  (void)e->Calistir(in, out);  // whatever ended the loop, the plugin ends normally
  return 0;
}
