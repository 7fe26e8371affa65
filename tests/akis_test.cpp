// Byte streams: the buffered reader's two reads, and file descriptors over pipes.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "cerceve_ic.h"
#include "yardimci.h"

namespace zelmun::sdk {
namespace {

// ---------------------------------------------------------------------------
// The buffered reader

// Buffer size of the reader, and the largest piece one read of the source returns.
class Tamponlu : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {
 protected:
  std::size_t tampon() const { return std::get<0>(GetParam()); }
  std::size_t parca() const { return std::get<1>(GetParam()); }
};

std::string satirOku(TamponluOkuyucu& r, Sorun& err, std::size_t maks = 1024) {
  std::string s;
  err = r.SatirOku(s, maks);
  return s;
}

std::string tamOku(TamponluOkuyucu& r, std::size_t n, Sorun& err) {
  std::string s(n, '\0');
  err = r.TamOku(s);
  return s;
}

TEST_P(Tamponlu, LinesAndExactReadsShareOneBuffer) {
  BellekGirdi in("ab\ncd\r\nXYZef\n12345678901234567890\n\nlast", parca());
  TamponluOkuyucu r(in, tampon());
  Sorun err;
  EXPECT_EQ(satirOku(r, err), "ab\n");
  EXPECT_EQ(satirOku(r, err), "cd\r\n");
  EXPECT_EQ(tamOku(r, 0, err), "");
  EXPECT_EQ(tamOku(r, 3, err), "XYZ");
  EXPECT_EQ(satirOku(r, err), "ef\n");
  EXPECT_EQ(tamOku(r, 20, err), "12345678901234567890");
  EXPECT_FALSE(err);
  EXPECT_EQ(satirOku(r, err), "\n");
  EXPECT_EQ(satirOku(r, err), "\n");
  EXPECT_FALSE(err);
  // A line cut off by the end of input is an end of input; its bytes are of no use.
  satirOku(r, err);
  EXPECT_EQ(err, ErrGirdiSonu);
  satirOku(r, err);
  EXPECT_EQ(err, ErrGirdiSonu);
  tamOku(r, 1, err);
  EXPECT_EQ(err, ErrGirdiSonu);
}

TEST_P(Tamponlu, SatirOkuAppendsAndCountsOnlyTheNewLine) {
  BellekGirdi in("1234\n12345\n", parca());
  TamponluOkuyucu r(in, tampon());
  std::string s = "onceki:";
  EXPECT_FALSE(r.SatirOku(s, 5));
  EXPECT_EQ(s, "onceki:1234\n");
  EXPECT_EQ(r.SatirOku(s, 5), ErrCerceve);
}

TEST_P(Tamponlu, TamOkuTellsNoByteFromSomeBytes) {
  {
    BellekGirdi in("ab\n1234", parca());
    TamponluOkuyucu r(in, tampon());
    Sorun err;
    satirOku(r, err);
    tamOku(r, 5, err);
    EXPECT_EQ(err, ErrBeklenmedikSon);
  }
  {
    BellekGirdi in("ab\n", parca());
    TamponluOkuyucu r(in, tampon());
    Sorun err;
    satirOku(r, err);
    tamOku(r, 5, err);
    EXPECT_EQ(err, ErrGirdiSonu);
  }
}

TEST_P(Tamponlu, OkuGivesBufferedBytesFirstThenTheSource) {
  BellekGirdi in("line\n" + std::string(100, 'x'), parca());
  TamponluOkuyucu r(in, tampon());
  Sorun err;
  satirOku(r, err);
  std::string gelen;
  char b[64];
  for (;;) {
    auto [n, e] = r.Oku(b);
    ASSERT_FALSE(e);
    if (n == 0) break;
    gelen.append(b, n);
  }
  EXPECT_EQ(gelen, std::string(100, 'x'));
}

// The source gives everything in one read, so after the line the buffer holds the
// other six bytes: views of them come out in order, and asking for more than is
// there gives nothing and consumes nothing.
TEST(Tamponlu, TampondanGivesAViewOfTheBufferedBytes) {
  BellekGirdi in("ab\ncdefgh");
  TamponluOkuyucu r(in);
  Sorun err;
  EXPECT_EQ(satirOku(r, err), "ab\n");
  EXPECT_FALSE(r.Tampondan(7));
  EXPECT_EQ(r.Tampondan(2).value_or("yok"), "cd");
  EXPECT_EQ(r.Tampondan(4).value_or("yok"), "efgh");
  EXPECT_EQ(r.Tampondan(0).value_or("yok"), "");
  EXPECT_FALSE(r.Tampondan(1));
  tamOku(r, 1, err);
  EXPECT_EQ(err, ErrGirdiSonu);
}

INSTANTIATE_TEST_SUITE_P(Boyutlar, Tamponlu,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4096), ::testing::Values(0, 1, 3)));

TEST(Tamponlu, SourceErrorsArePassedOnUnchanged) {
  class Bozuk final : public Girdi {
   public:
    explicit Bozuk(Sorun s) : s_(std::move(s)) {}
    Sonuclu<std::size_t> Oku(std::span<char>) override { return {0, s_}; }

   private:
    Sorun s_;
  };
  const Sorun hata = Sorun::Yeni("test: bozuk");
  Bozuk in(hata);
  TamponluOkuyucu r(in);
  std::string s;
  EXPECT_EQ(r.SatirOku(s, 10), hata);
  char b[8];
  EXPECT_EQ(r.TamOku(b), hata);
  EXPECT_EQ(r.Oku(b).Sorun, hata);
}

// ---------------------------------------------------------------------------
// File descriptors

// Installs, once, a SIGUSR1 handler without SA_RESTART, so that the signal interrupts
// blocking reads and writes. It is left in place: a signal still on its way when a
// test ends must not find the default action, which ends the process.
void sinyalKur() {
  static const bool kuruldu = [] {
    struct sigaction s {};
    s.sa_handler = [](int) {};
    sigemptyset(&s.sa_mask);
    s.sa_flags = 0;
    return sigaction(SIGUSR1, &s, nullptr) == 0;
  }();
  ASSERT_TRUE(kuruldu);
}

TEST(FdAkis, LargeFrameCrossesAPipeWhileWritesAreInterrupted) {
  sinyalKur();
  test::Boru boru;
  ASSERT_GE(boru.oku, 0);
  Mesaj m;
  m.Id = "9";
  m.Method = "m";
  m.Params = "\"";
  for (std::size_t i = 0; m.Params.size() < 3'000'000; ++i) m.Params += static_cast<char>('a' + i % 26);
  m.Params += "\"";
  auto [c, ce] = cerceve(m);
  ASSERT_FALSE(ce);

  const pthread_t yazan = pthread_self();
  Mesaj okunan;
  Sorun okumaHatasi;
  std::atomic<bool> bitti{false};
  std::thread okuyan([&] {
    // A source that reads little at a time and interrupts the writer between reads.
    class Yavas final : public Girdi {
     public:
      Yavas(int fd, pthread_t yazan) : fd_(fd), yazan_(yazan) {}
      Sonuclu<std::size_t> Oku(std::span<char> t) override {
        pthread_kill(yazan_, SIGUSR1);
        return fd_.Oku(t.subspan(0, std::min<std::size_t>(t.size(), 1000)));
      }

     private:
      FdGirdi fd_;
      pthread_t yazan_;
    } in(boru.oku, yazan);
    TamponluOkuyucu r(in);
    auto [mm, e] = oku(r);
    okunan = std::move(mm);
    okumaHatasi = e;
    bitti = true;
  });
  FdCikti out(boru.yaz);
  const Sorun yazmaHatasi = out.Yaz(c.bayt());
  okuyan.join();
  ASSERT_FALSE(yazmaHatasi) << yazmaHatasi.Error();
  ASSERT_FALSE(okumaHatasi) << okumaHatasi.Error();
  EXPECT_TRUE(bitti);
  EXPECT_EQ(okunan.Params, m.Params);
  EXPECT_EQ(okunan.Id, "9");
}

TEST(FdAkis, ReadsInterruptedBySignalsAreRetried) {
  sinyalKur();
  test::Boru boru;
  ASSERT_GE(boru.oku, 0);
  std::atomic<bool> basladi{false};
  Sorun err;
  Mesaj m;
  std::thread okuyan([&] {
    FdGirdi in(boru.oku);
    TamponluOkuyucu r(in);
    basladi = true;
    auto [mm, e] = oku(r);
    m = std::move(mm);
    err = e;
  });
  while (!basladi) std::this_thread::yield();
  for (int i = 0; i < 50; ++i) {
    pthread_kill(okuyan.native_handle(), SIGUSR1);
    std::this_thread::yield();
  }
  FdCikti out(boru.yaz);
  EXPECT_FALSE(out.Yaz(test::cerceveMetni(R"({"method":"x"})")));
  okuyan.join();
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(m.Method, "x");
}

TEST(FdAkis, ClosedWriteEndIsTheEndOfInput) {
  test::Boru boru;
  FdCikti out(boru.yaz);
  ASSERT_FALSE(out.Yaz("Content-Length: 2\r\n\r\n{}Content-"));
  boru.kapatYaz();
  FdGirdi in(boru.oku);
  TamponluOkuyucu r(in);
  auto [m, err] = oku(r);
  EXPECT_FALSE(err);
  auto [m2, err2] = oku(r);
  EXPECT_EQ(err2, ErrGirdiSonu);
}

TEST(FdAkis, WritingToAClosedPipeFailsWithEpipeInsteadOfKillingTheProcess) {
  test::Boru boru;
  boru.kapatOku();
  FdCikti out(boru.yaz);
  const Sorun err = out.Yaz(test::cerceveMetni("{}"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Error(), "sdk: write: " + std::string(std::strerror(EPIPE)));
  EXPECT_NE(err, out.Yaz("x"));  // made where it occurs, not a fixed value
}

TEST(FdAkis, BadDescriptorsGiveSystemErrors) {
  char b[4];
  FdGirdi in(-1);
  auto [n, e] = in.Oku(b);
  EXPECT_EQ(e.Error(), "sdk: read: " + std::string(std::strerror(EBADF)));
  FdCikti out(-1);
  EXPECT_EQ(out.Yaz("x").Error(), "sdk: write: " + std::string(std::strerror(EBADF)));
  EXPECT_FALSE(out.Yaz(""));
}

}  // namespace
}  // namespace zelmun::sdk
