// A plugin run with a stack of 1 MiB on every thread, whose handlers copy, move and
// return what they are given, or build a value deeper than the library writes.
//
// The stack limit is set and the program started again, since a process takes its
// main thread's stack, and glibc its threads' default size, from the limit at exec.
#include <sys/resource.h>
#include <unistd.h>

#include <string_view>

#include <zelmun/sdk/sdk.h>

namespace sdk = zelmun::sdk;

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != "1mib") {
    const rlimit r{1 << 20, 1 << 20};
    if (::setrlimit(RLIMIT_STACK, &r) != 0) return 3;
    char kip[] = "1mib";
    char* yeni[] = {argv[0], kip, nullptr};
    ::execv("/proc/self/exe", yeni);
    return 4;
  }
  auto e = sdk::Yeni("derin");
  // The params as a tree, copied once, then moved into the result.
  e->Kayit("kopya", [](sdk::Cagri& c) -> sdk::Sonuc {
    auto [j, err] = c.VeriOku();
    if (err) return err;
    nlohmann::json kopya = j;
    return kopya;
  });
  // The params as they came.
  e->Kayit("ham", [](sdk::Cagri& c) { return sdk::Sonuc::Ham(std::move(c.Veri)); });
  // A value nested far deeper than anything read, built by moves.
  e->Kayit("derin", [](sdk::Cagri&) -> sdk::Sonuc {
    nlohmann::json j = 1;
    for (int i = 0; i < 100000; ++i) {
      nlohmann::json u = nlohmann::json::array();
      u.push_back(std::move(j));
      j = std::move(u);
    }
    return j;
  });
  return sdk::StdioIleCalistir(*e);
}
