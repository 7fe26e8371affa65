// A plugin whose handler prints to stdout in every usual way, run as a plugin's
// main should run. With the argument "sessiz" it asks for no closing line.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include <zelmun/sdk/sdk.h>

namespace sdk = zelmun::sdk;

int main(int argc, char** argv) {
  auto e = sdk::Yeni("yazan");
  e->Kayit("yaz", [](sdk::Cagri&) -> sdk::Sonuc {
    std::cout << "cout ile" << std::endl;
    std::printf("printf ile\n");
    std::fflush(stdout);
    (void)!::write(1, "write ile\n", 10);
    return nlohmann::json{{"tamam", true}};
  });
  sdk::StdioSecenekleri s;
  s.bitisSatiri = !(argc > 1 && std::string_view(argv[1]) == "sessiz");
  return sdk::StdioIleCalistir(*e, s);
}
