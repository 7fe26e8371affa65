// Reading /proc/PID: status for memory and threads, stat for CPU time, fd for open files.
#include "web/surec_bilgisi.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zelmun::dene::web {

// Takes one process's figures from three separate reads under /proc, so they are not a single
// snapshot. Only a status file that cannot be opened gives nothing; if the process ends after
// that, the figures not yet read keep their zeros.
std::optional<SurecBilgisi> SurecBilgisiOku(int pid) {
  const std::string kok = "/proc/" + std::to_string(pid);
  SurecBilgisi b;
  {
    std::ifstream f(kok + "/status");
    if (!f) return std::nullopt;
    std::string satir;
    while (std::getline(f, satir)) {
      // The value is in kB and strtoull skips the padding before it: "VmRSS:   2048 kB" gives
      // 2097152 bytes. A process without this line, such as a kernel thread, keeps 0.
      if (satir.rfind("VmRSS:", 0) == 0) b.rssBayt = std::strtoull(satir.c_str() + 6, nullptr, 10) * 1024;
      if (satir.rfind("Threads:", 0) == 0) b.thread = std::strtoull(satir.c_str() + 8, nullptr, 10);
    }
  }
  {
    std::ifstream f(kok + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields are counted after its last ')'.
    const auto p = stat.rfind(')');
    if (p != std::string::npos) {
      std::istringstream alanlar(stat.substr(p + 2));
      std::string alan;
      unsigned long long utime = 0, stime = 0;
      // Counting starts at 3 because the pid and the name, fields 1 and 2, lie before the cut.
      for (int i = 3; alanlar >> alan; ++i) {
        if (i == 14) utime = std::strtoull(alan.c_str(), nullptr, 10);
        if (i == 15) {
          stime = std::strtoull(alan.c_str(), nullptr, 10);
          break;
        }
      }
      const long tik = ::sysconf(_SC_CLK_TCK);
      // Ticks to seconds: 250 user and 50 system ticks at 100 per second give 3.0.
      if (tik > 0) b.cpuSaniye = static_cast<double>(utime + stime) / static_cast<double>(tik);
    }
  }
  if (DIR* d = ::opendir((kok + "/fd").c_str())) {
    while (const dirent* e = ::readdir(d)) {
      // Skips "." and ".."; the other entries are named by descriptor number.
      if (e->d_name[0] != '.') ++b.acikDosya;
    }
    ::closedir(d);
  }
  return b;
}

}  // namespace zelmun::dene::web
