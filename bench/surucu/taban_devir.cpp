// The floor with one hand-off: zelmun-taban's framing and canned replies, except that
// each "merhaba" goes to one of four worker threads through a locked queue and a
// condition variable, and the worker writes the reply under a write lock. That is
// the least a plugin pays whose reader never runs an operation itself; next to
// zelmun-taban it shows what the hand-off alone costs on this machine.
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "taban_ortak.h"

namespace {

namespace t = zelmun::taban;

std::mutex yazMu;

bool yaz(const std::string& s) {
  std::lock_guard lk(yazMu);
  return t::yaz(s);
}

// One "merhaba" on its way to a worker: its id, then a NUL, then its params.
std::mutex kuyrukMu;
std::condition_variable kuyrukCv;
std::deque<std::string> kuyruk;  // guarded by kuyrukMu

void isci() {
  std::string is;
  std::string g;
  std::string cikti;
  for (;;) {
    {
      std::unique_lock lk(kuyrukMu);
      kuyrukCv.wait(lk, [] { return !kuyruk.empty(); });
      is = std::move(kuyruk.front());
      kuyruk.pop_front();
    }
    const std::size_t z = is.find('\0');
    t::merhabaYaniti(g, std::string_view(is).substr(0, z), std::string_view(is).substr(z + 1));
    t::cercevele(cikti, g);
    if (!yaz(cikti)) std::_Exit(0);
  }
}

}  // namespace

int main() {
  for (int i = 0; i < 4; ++i) std::thread(isci).detach();
  t::Girdi girdi;
  std::string g;
  std::string cikti;
  std::string_view govde;
  // The workers wait forever, so the end of input ends the process at once; the
  // driver closes the input only after it has read every reply.
  while (girdi.sonrakiGovde(govde)) {
    const std::string_view id = t::uye(govde, "\"id\":");
    if (id.empty()) continue;
    const std::string_view m = t::metot(govde);
    if (m == "merhaba") {
      std::string is(id);
      is += '\0';
      is += t::uye(govde, "\"params\":");
      {
        std::lock_guard lk(kuyrukMu);
        kuyruk.push_back(std::move(is));
      }
      kuyrukCv.notify_one();
      continue;
    }
    t::hazirYanit(g, id, m);
    t::cercevele(cikti, g);
    if (!yaz(cikti)) std::_Exit(0);
  }
  std::_Exit(0);
}
