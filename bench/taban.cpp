// The floor: what pipes and framing cost and nothing more. It reads frames, finds
// the "id" and the method by searching the bytes, and answers each request with a
// canned reply in one write(2). "merhaba" echoes its params inside a string,
// escaping only quote, backslash and control bytes. No JSON is parsed.
#include "taban_ortak.h"

int main() {
  namespace t = zelmun::taban;
  t::Girdi girdi;
  // Both buffers live across frames: a fresh multi-megabyte block per frame would
  // measure the allocator and page faults, which are no part of the floor.
  std::string g;
  std::string cikti;
  std::string_view govde;
  while (girdi.sonrakiGovde(govde)) {
    const std::string_view id = t::uye(govde, "\"id\":");
    if (id.empty()) continue;
    const std::string_view m = t::metot(govde);
    if (m == "merhaba") {
      t::merhabaYaniti(g, id, t::uye(govde, "\"params\":"));
    } else {
      t::hazirYanit(g, id, m);
    }
    t::cercevele(cikti, g);
    if (!t::yaz(cikti)) return 0;
  }
}
