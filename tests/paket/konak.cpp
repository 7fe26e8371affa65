// A host built against the installed host library as a user outside this tree builds
// it: it starts the plugin named on its command line, shakes hands, calls "selam" and
// closes, then prints the plugin's name and the reply.
#include <zelmun/konak/konak.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  namespace konak = zelmun::konak;
  if (argc != 2) {
    std::fprintf(stderr, "usage: paket-konagi PLUGIN\n");
    return 2;
  }
  konak::Secenekler s;
  s.Komut = {argv[1]};
  auto [k, err] = konak::Konak::Baslat(std::move(s));
  if (err) {
    std::fprintf(stderr, "%s\n", err.Error().c_str());
    return 1;
  }
  auto [merhaba, s1] = k->Cagir("zelmun/merhaba", "", 10s);
  auto [selam, s2] = k->Cagir("selam", "", 10s);
  if (s1 || s2 || merhaba.Error || selam.Error) {
    std::fprintf(stderr, "call failed\n");
    return 1;
  }
  if (k->GirdiyiKapat()) return 1;
  auto [cikis, s3] = k->Bekle(10s);
  if (s3 || cikis.Kod != 0) return 1;
  std::printf("%s %s\n", merhaba.Result.c_str(), selam.Result.c_str());
  return 0;
}
