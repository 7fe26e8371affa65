// A connection the door handed over, as the HTTP library's stream: the bytes the door read first, then the socket.
#pragma once

#include <httplib.h>

#include <chrono>

#include "web/kapi.h"

namespace zelmun::dene::web {

/// Reads take what the door read before the socket, so the request the door
/// judged is the one served. Every wait is at most `sure` and ends at once when the
/// door stops. Not shared: one serving thread uses it for one request.
class HttpAkisi final : public httplib::Stream {
 public:
  HttpAkisi(Baglanti& b, std::chrono::milliseconds sure) : b_(b), sure_(sure) {}

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return b_.fd; }

  /// Leaves in the connection's buffer only the bytes no request has taken.
  void Birak();

 private:
  bool bekle(short olay) const;

  Baglanti& b_;
  const std::chrono::milliseconds sure_;
  std::size_t alinan_ = 0;  // of b_.tampon
};

}  // namespace zelmun::dene::web
