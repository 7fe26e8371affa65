// A plugin whose handler prints to stdout in every usual way, run as a plugin's
// main should run. With the argument "sessiz" it asks for no closing line; with
// "2kapali" it starts with fd 2 closed, as `plugin 2>&-` would.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <zelmun/sdk/sdk.h>

extern char** environ;

namespace sdk = zelmun::sdk;

namespace {

// Runs `head -c 30`, which reads its stdin, and gives back what it printed.
std::string cocukCalistir() {
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) return "pipe";
  posix_spawn_file_actions_t f;
  posix_spawn_file_actions_init(&f);
  posix_spawn_file_actions_adddup2(&f, boru[1], 1);
  char komut[] = "head";
  char secenek[] = "-c";
  char sayi[] = "30";
  char* argv[] = {komut, secenek, sayi, nullptr};
  pid_t pid = -1;
  const int hata = ::posix_spawnp(&pid, komut, &f, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&f);
  ::close(boru[1]);
  std::string okunan;
  char b[64];
  for (ssize_t n; (n = ::read(boru[0], b, sizeof b)) > 0;) okunan.append(b, static_cast<std::size_t>(n));
  ::close(boru[0]);
  if (hata != 0) return "spawn";
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  return okunan;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kip = argc > 1 ? argv[1] : "";
  if (kip == "2kapali") ::close(2);
  auto e = sdk::Yeni("yazan");
  e->Kayit("yaz", [](sdk::Cagri&) -> sdk::Sonuc {
    std::cout << "cout ile" << std::endl;
    std::printf("printf ile\n");
    std::fflush(stdout);
    (void)!::write(1, "write ile\n", 10);
    return nlohmann::json{{"tamam", true}};
  });
  // A child started by a handler, reading the stdin it inherits.
  e->Kayit("cocuk", [](sdk::Cagri&) -> sdk::Sonuc { return nlohmann::json{{"okunan", cocukCalistir()}}; });
  // The descriptor a file opened now gets.
  e->Kayit("ac", [](sdk::Cagri&) -> sdk::Sonuc {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return nlohmann::json{{"fd", fd}};
  });
  sdk::StdioSecenekleri s;
  s.BitisSatiri = kip != "sessiz";
  return sdk::StdioIleCalistir(*e, s);
}
