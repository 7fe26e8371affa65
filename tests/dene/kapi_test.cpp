// The inspector's front door: request heads judged and bounded before any serving thread reads them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "web/kapi.h"

namespace zelmun::dene::web {
namespace {

using namespace std::chrono_literals;

TEST(WebKapi, JudgesTheHeadAtItsFirstEmptyCrLfLine) {
  KapiSinirlari s;
  s.basBayti = 64;
  s.basSatiri = 3;
  struct Durum {
    std::string tampon;
    BasDurumu::Tur tur;
    std::size_t boy;
  };
  const Durum durumlar[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", BasDurumu::Tamam, 27},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", BasDurumu::Tamam, 27},  // what follows stays for the request
      {"GET / HTTP/1.1\r\nHost: a\r\n", BasDurumu::Eksik, 0},
      {"GET / HTTP/1.1\nHost: a\n\n", BasDurumu::Eksik, 0},  // bare LFs: the server would read on too
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n", BasDurumu::Tamam, 30},  // three lines: the limit
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", BasDurumu::Buyuk, 0},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\n", BasDurumu::Eksik, 0},  // the blank line may still come
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC:", BasDurumu::Buyuk, 0},  // a fourth line can only be too many
      {"GET /" + std::string(58, 'x'), BasDurumu::Eksik, 0},
      {"GET /" + std::string(59, 'x'), BasDurumu::Buyuk, 0},  // 64 bytes and no end
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", BasDurumu::Parcali, 47},
      {"POST / HTTP/1.1\r\ntransfer-ENCODING : chunked\r\n\r\n", BasDurumu::Parcali, 48},
      {"GET /?transfer-encoding: x HTTP/1.1\r\nX: transfer-encoding:\r\n\r\n", BasDurumu::Tamam, 62},
  };
  for (const Durum& d : durumlar) {
    const BasDurumu b = BasBak(d.tampon, s);
    EXPECT_EQ(b.tur, d.tur) << d.tampon;
    EXPECT_EQ(b.boy, d.boy) << d.tampon;
  }
}

// A door on a free loopback port whose serving threads answer "ok" to every request
// with no body, and count them.
class KapiTest : public ::testing::Test {
 protected:
  void basla(KapiSinirlari s) {
    s_ = s;
    kapi_ = std::make_unique<Kapi>(s, [this](Baglanti& b) {
      const BasDurumu d = BasBak(b.tampon, s_);
      b.tampon.erase(0, d.boy);
      ++islenen_;
      const std::string cevap = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      return ::send(b.fd, cevap.data(), cevap.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(cevap.size());
    });
    port_ = kapi_->Bagla("127.0.0.1", 0, false);
    ASSERT_GT(port_, 0);
    sunan_ = std::thread([this] { kapi_->Calistir(); });
  }
  void TearDown() override {
    if (kapi_) kapi_->Durdur();
    if (sunan_.joinable()) sunan_.join();
    for (int fd : acik_) ::close(fd);
  }

  int baglan() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    acik_.push_back(fd);
    return fd;
  }
  static void gonder(int fd, const std::string& s) {
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // What comes until the peer closes, or until `sure` passes.
  static std::string oku(int fd, std::chrono::milliseconds sure = 10s, std::size_t kadar = SIZE_MAX) {
    std::string s;
    char tampon[4096];
    const auto bitis = std::chrono::steady_clock::now() + sure;
    while (s.size() < kadar) {
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(bitis - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (kalan.count() <= 0 || ::poll(&p, 1, static_cast<int>(kalan.count())) <= 0) break;
      const ssize_t n = ::recv(fd, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      s.append(tampon, static_cast<std::size_t>(n));
    }
    return s;
  }

  KapiSinirlari s_;
  std::unique_ptr<Kapi> kapi_;
  int port_ = 0;
  std::thread sunan_;
  std::vector<int> acik_;
  std::atomic<int> islenen_{0};
};

const std::string istek = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string tamam = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST_F(KapiTest, ServesRequestsKeptAliveAndSentTogetherInOrder) {
  basla({});
  const int fd = baglan();
  gonder(fd, istek + istek);
  EXPECT_EQ(oku(fd, 10s, 2 * tamam.size()), tamam + tamam);
  gonder(fd, istek.substr(0, 10));
  gonder(fd, istek.substr(10));
  EXPECT_EQ(oku(fd, 10s, tamam.size()), tamam);
  EXPECT_EQ(islenen_, 3);
}

TEST_F(KapiTest, AHeadTooLargeOrAnnouncingAChunkedBodyIsAnsweredAndClosedUnserved) {
  KapiSinirlari s;
  s.basSatiri = 8;
  s.basBayti = 1024;
  basla(s);
  struct Durum {
    std::string gonderilen;
    const char* durum;
  };
  std::string satirlar = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 20; ++i) satirlar += "X: 1\r\n";
  const Durum durumlar[] = {
      {satirlar, "HTTP/1.1 431 "},                                         // lines, the end not yet sent
      {satirlar + "\r\n", "HTTP/1.1 431 "},                                // lines, the end sent
      {"GET /" + std::string(2000, 'a'), "HTTP/1.1 431 "},                 // bytes
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", "HTTP/1.1 413 "},
  };
  for (const Durum& d : durumlar) {
    const int fd = baglan();
    gonder(fd, d.gonderilen);
    const std::string cevap = oku(fd);  // to the end: the door closes the connection
    EXPECT_EQ(cevap.rfind(d.durum, 0), 0u) << cevap;
    EXPECT_NE(cevap.find("Connection: close\r\n"), std::string::npos);
  }
  EXPECT_EQ(islenen_, 0);
}

TEST_F(KapiTest, AHeadNotWholeInTimeIsClosedAndAnIdleConnectionSilently) {
  KapiSinirlari s;
  s.basSuresi = 300ms;
  basla(s);
  const int yavas = baglan();
  const int bos = baglan();
  const auto t0 = std::chrono::steady_clock::now();
  // A line every 100 ms: each read is prompt, the head as a whole is late.
  for (int i = 0; i < 6; ++i) {
    if (::send(yavas, "X: 1\r\n", 6, MSG_NOSIGNAL) != 6) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(oku(yavas).rfind("HTTP/1.1 408 ", 0), 0u);
  EXPECT_EQ(oku(bos), "");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  EXPECT_EQ(islenen_, 0);
}

TEST_F(KapiTest, HeldConnectionsWithoutAHeadCannotLockOutAWholeRequest) {
  KapiSinirlari s;
  s.baglanti = 16;
  s.esBaglantisi = 8;
  s.iplik = 2;
  basla(s);
  // Many more than may be open, each with half a head and held: the oldest make room.
  for (int i = 0; i < 64; ++i) gonder(baglan(), "GET / HTTP/1.1\r\nX: ");
  const int fd = baglan();
  gonder(fd, istek);
  EXPECT_EQ(oku(fd, 10s, tamam.size()), tamam);
  EXPECT_EQ(islenen_, 1);
}

}  // namespace
}  // namespace zelmun::dene::web
