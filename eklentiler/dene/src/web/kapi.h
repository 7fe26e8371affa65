// The inspector's front door: connections accepted, counted and held to a bounded request head before any
// thread of the server reads them.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kilit.h"

namespace zelmun::dene::web {

/// What one connection and all of them together may cost before a request is known to be whole.
struct KapiSinirlari {
  std::size_t basBayti = 32 * 1024;               ///< bytes of a request head, request line included
  std::size_t basSatiri = 100;                    ///< its lines, request line included
  std::chrono::milliseconds basSuresi{10'000};    ///< from accept (or the last reply) to the head's end
  std::size_t baglanti = 256;                     ///< connections open at once
  std::size_t esBaglantisi = 128;                 ///< of them from one peer address
  std::size_t iplik = 16;                         ///< threads that serve whole requests
  std::chrono::milliseconds okumaSuresi{5'000};   ///< a read or write past the head waits at most this
};

/// Where a request head stands in the bytes read so far.
struct BasDurumu {
  enum Tur {
    Eksik,     ///< not whole yet, within the limits
    Tamam,     ///< whole: `boy` bytes, the blank line included
    Buyuk,     ///< more bytes or lines than the limits allow
    Parcali,   ///< whole, but it announces a body without a length (Transfer-Encoding)
  };
  Tur tur = Eksik;
  std::size_t boy = 0;
};

/// The numeric address and the port of a socket address (IPv4 or IPv6), as
/// `accept` or `getsockname` gave it.
void AdresiOku(const sockaddr_storage& a, std::string& ip, int& port);

/// Judges the head at the start of `tampon`. A head ends at the first empty line
/// ending in CR LF, which is where the server's own parser ends it too: so the
/// server never reads past what was judged here while it reads a head.
BasDurumu BasBak(std::string_view tampon, const KapiSinirlari& s);

/// A connection whose request head has come whole, handed to a serving thread.
struct Baglanti {
  int fd = -1;
  std::string tampon;      ///< bytes read and not yet taken: the head, and whatever followed it
  std::string esIp;        ///< the peer's address, numeric
  int esPortu = 0;
  int durFd = -1;          ///< readable once the gate stops: waits on the socket watch it too
};

/// Accepts connections on one listening socket and hands each request to a pool of
/// threads only once its head has come whole within `KapiSinirlari`: until then a
/// connection costs one buffer of at most `basBayti` and no thread, so slow or
/// oversized heads sent without any key cannot hold the server's threads or its
/// memory. A head too large is answered 431, one too slow 408, one announcing a body
/// without a length 413, and the connection is closed. When `baglanti` (or
/// `esBaglantisi` for one address) connections are open, a new one closes the
/// oldest that is still waiting for its head; if none is, the new one is refused.
///
/// Threads: one of its own runs the door (`Calistir`'s caller), `iplik` serve. Every
/// member may be called from any thread; one leaf lock guards the hand-over.
class Kapi {
 public:
  /// Serves the requests of `b` whose head starts `b.tampon`; true keeps the
  /// connection open for the next request, whose bytes already read are left in
  /// `b.tampon`. Runs on a serving thread.
  using Isleyici = std::function<bool(Baglanti& b)>;

  Kapi(KapiSinirlari s, Isleyici isle);
  ~Kapi();
  Kapi(const Kapi&) = delete;
  Kapi& operator=(const Kapi&) = delete;

  /// Listens on the numeric address `ip` at `port` (0: a free one). The port, or -1.
  int Bagla(const std::string& ip, int port, bool v6);
  /// Serves until `Durdur`, then closes every connection; false when it could not serve.
  bool Calistir();
  /// Whether `Calistir` serves already.
  bool Hazir() const;
  /// Stops serving; any thread, any number of times.
  void Durdur();

 private:
  struct Bekleyen;
  void dongu();
  void hizmet();
  void ver(Baglanti b);
  void kapat(Bekleyen& b);
  void kabulEt();
  void okuBekleyen(Bekleyen& b);
  void reddet(Bekleyen& b, int durum, std::string_view neden, std::string_view metin);
  void geriAl();

  const KapiSinirlari s_;
  const Isleyici isle_;
  int dinleyen_ = -1;
  int uyandir_ = -1;  // an eventfd: connections given back, or stop
  int durFd_ = -1;    // an eventfd written once at stop, never read

  mutable sdk::Kilit mu_;
  std::condition_variable cv_;
  std::deque<Baglanti> isler_ GUARDED_BY(mu_);  // heads whole, waiting for a thread
  std::vector<std::pair<Baglanti, bool>> donen_ GUARDED_BY(mu_);  // back from a thread; true: keep
  bool dur_ GUARDED_BY(mu_) = false;
  bool hazir_ GUARDED_BY(mu_) = false;

  // The door's own, touched by its thread only.
  std::vector<Bekleyen> bekleyen_;
  std::size_t acik_ = 0;
  std::map<std::string, std::size_t> esler_;  // open connections per peer address
  std::vector<std::thread> iplikler_;
};

}  // namespace zelmun::dene::web
