// A connection the door handed over, as the HTTP library's stream.
#include "web/http_akisi.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelmun::dene::web {

bool HttpAkisi::bekle(short olay) const {
  pollfd p[2] = {{b_.fd, olay, 0}, {b_.durFd, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(p, b_.durFd >= 0 ? 2 : 1, static_cast<int>(sure_.count()));
    if (n < 0 && errno == EINTR) continue;
    // A stop signal wins even over a ready socket; with a negative `durFd` that entry isn't polled
    // and its `revents` stays 0. Socket errors count as ready, leaving recv or send to report
    // them.
    return n > 0 && p[1].revents == 0 && p[0].revents != 0;
  }
}

// Bytes still buffered count without polling, since the socket may stay silent after them.
bool HttpAkisi::is_readable() const { return alinan_ < b_.tampon.size() || bekle(POLLIN); }

bool HttpAkisi::is_writable() const { return bekle(POLLOUT); }

ssize_t HttpAkisi::read(char* ptr, size_t size) {
  if (alinan_ < b_.tampon.size()) {
    const std::size_t n = std::min(size, b_.tampon.size() - alinan_);
    std::memcpy(ptr, b_.tampon.data() + alinan_, n);
    alinan_ += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    if (!bekle(POLLIN)) return -1;
    const ssize_t n = ::recv(b_.fd, ptr, size, 0);
    // 0 means the peer closed its side; timeout, stop and errors give -1.
    if (n >= 0) return n;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

ssize_t HttpAkisi::write(const char* ptr, size_t size) {
  for (;;) {
    if (!bekle(POLLOUT)) return -1;
    // Without MSG_NOSIGNAL, writing to a closed peer could kill the process by SIGPIPE. The count
    // returned may be below `size`.
    const ssize_t n = ::send(b_.fd, ptr, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

void HttpAkisi::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = b_.esIp;
  port = b_.esPortu;
}

void HttpAkisi::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage a{};
  socklen_t boy = sizeof a;
  ip.clear();
  port = 0;
  if (::getsockname(b_.fd, reinterpret_cast<sockaddr*>(&a), &boy) == 0) AdresiOku(a, ip, port);
}

void HttpAkisi::Birak() {
  // With 300 bytes buffered and 120 taken, 180 remain, now starting at offset 0, hence the reset
  // below.
  b_.tampon.erase(0, alinan_);
  if (b_.tampon.empty()) std::string().swap(b_.tampon);  // an idle connection keeps no buffer
  alinan_ = 0;
}

}  // namespace zelmun::dene::web
