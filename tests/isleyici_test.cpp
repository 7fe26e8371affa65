// Handler execution: what a handler's outcome becomes on the wire, the four worker
// slots, and how handlers meet the end of the input. Runs that need to act while
// handlers are held open feed the reader loop through a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "eklenti_ic.h"
#include "yardimci.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached by a healthy run; a broken one fails instead of
// hanging.
constexpr auto sabir = 10s;

using test::cerceveler;

std::string istek(std::string_view id, std::string_view metot, std::string_view params = {}) {
  std::string t = R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":")" + std::string(metot) + '"';
  if (!params.empty()) t += R"(,"params":)" + std::string(params);
  return t + "}";
}

std::string sonuc(std::string_view id, std::string_view sonuc) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":)" + std::string(sonuc) + "}";
}

std::string hata(std::string_view id, std::string_view mesaj) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":-32000,"message":")" +
         std::string(mesaj) + R"("}})";
}

std::vector<std::string> sirali(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---------------------------------------------------------------------------
// Outcomes, over memory streams

struct Ozel {
  int n;
};

TEST(Isleyici, OutcomeBecomesExactlyOneReplyAndANotificationNone) {
  struct Durum {
    const char* ad;
    Isleyici f;
    std::string yanit;  // the reply to id 1
  };
  const Durum durumlar[] = {
      {"a result", [](Cagri&) -> Sonuc { return nlohmann::json{{"b", 1}, {"a", "<"}}; },
       sonuc("1", R"({"a":"\u003c","b":1})")},
      {"raw result compacted", [](Cagri&) { return Sonuc::Ham(R"( { "a" : [ 1 , 2 ] } )"); },
       sonuc("1", R"({"a":[1,2]})")},
      {"no result is null", [](Cagri&) -> Sonuc { return {}; }, sonuc("1", "null")},
      {"a result written with JsonYazici",
       [](Cagri&) -> Sonuc {
         JsonYazici y;
         y.NesneAc().Ad("b").Sayi(1).Ad("a").Dizgi("<").NesneKapat();
         return y;
       },
       sonuc("1", R"({"b":1,"a":"\u003c"})")},
      {"an unfinished JsonYazici",
       [](Cagri&) -> Sonuc {
         JsonYazici y;
         y.NesneAc().Ad("a");
         return y;
       },
       hata("1", "sonuc kodlanamadi")},
      {"a JsonYazici result too large for a frame",
       [](Cagri&) -> Sonuc {
         JsonYazici y;
         // A text of exactly MaksMesaj bytes, quotes included: the writer takes it,
         // the reply around it cannot fit a frame.
         y.Dizgi(std::string(static_cast<std::size_t>(MaksMesaj) - 2, 'x'));
         return y;
       },
       hata("1", "sonuc kodlanamadi")},
      {"an error", [](Cagri&) -> Sonuc { return Sorun::Yeni("olmadi \"iste\""); }, hata("1", R"(olmadi \"iste\")")},
      {"an error with empty text", [](Cagri&) -> Sonuc { return Sorun::Yeni(""); }, hata("1", "")},
      {"a result with an error sends the error only",
       [](Cagri&) { return Sonuc(nlohmann::json{1}, Sorun::Yeni("ikisi")); }, hata("1", "ikisi")},
      {"the host's error object keeps its code in the text",
       [](Cagri&) -> Sonuc { return Sorun(std::make_shared<const Hata>(-5, "red")); }, hata("1", "rpc -5: red")},
      {"a result without JSON form", [](Cagri&) -> Sonuc { return std::numeric_limits<double>::quiet_NaN(); },
       hata("1", "sonuc kodlanamadi")},
      {"an error text too large for a frame",
       [](Cagri&) -> Sonuc { return Sorun::Yeni(std::string(static_cast<std::size_t>(MaksMesaj), 'x')); },
       hata("1", "sonuc kodlanamadi")},
      // The crash guard: whatever is thrown becomes "islem cokustu: <its printed form>".
      {"runtime_error", [](Cagri&) -> Sonuc { throw std::runtime_error("patladi"); },
       hata("1", "islem cokustu: patladi")},
      {"std::string", [](Cagri&) -> Sonuc { throw std::string("metin"); }, hata("1", "islem cokustu: metin")},
      {"const char*", [](Cagri&) -> Sonuc { throw "dizgi"; }, hata("1", "islem cokustu: dizgi")},
      {"int", [](Cagri&) -> Sonuc { throw -42; }, hata("1", "islem cokustu: -42")},
      {"a Sorun", [](Cagri&) -> Sonuc { throw Sorun::Yeni("sorun"); }, hata("1", "islem cokustu: sorun")},
      {"a Hata", [](Cagri&) -> Sonuc { throw Hata(7, "h"); }, hata("1", "islem cokustu: rpc 7: h")},
      {"a struct of our own", [](Cagri&) -> Sonuc { throw Ozel{1}; },
       hata("1", "islem cokustu: bilinmeyen bir deger firlatildi")},
      {"an empty handler", Isleyici(), hata("1", std::string("islem cokustu: ") + std::bad_function_call().what())},
  };
  test::StderrYakala stderrYakala;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    for (const bool idVar : {true, false}) {
      auto e = Yeni("ornek");
      std::atomic<int> cagri{0};
      if (d.f) {
        e->Kayit("islem", [&cagri, &d](Cagri& c) -> Sonuc {
          ++cagri;
          return d.f(c);
        });
      } else {
        e->Kayit("islem", d.f);  // an entry decides, whatever it holds
      }
      // A second request after the first proves the loop and the workers outlive it.
      BellekGirdi in(cerceveler({idVar ? istek("1", "islem") : R"({"method":"islem"})", istek("2", "zelmun/ping")}));
      test::BellekCikti out;
      EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
      const auto g = test::govdeler(out.metin());
      if (idVar) {
        EXPECT_EQ(sirali(g), sirali({d.yanit, sonuc("2", "{}")}));
        EXPECT_EQ(out.yazmaSayisi(), 2);
      } else {
        EXPECT_EQ(g, std::vector<std::string>{sonuc("2", "{}")});
      }
      EXPECT_EQ(cagri.load(), d.f ? 1 : 0);
    }
  }
  // Failures are reported to the host only, never logged.
  EXPECT_EQ(stderrYakala.bitir(), "");
}

// An output of the program's own that throws once it has written: the reply it
// wrote is the only one, and no crash reply follows it.
TEST(Isleyici, AnOutputThatThrowsAfterWritingGetsNoSecondReply) {
  class AtanCikti final : public Cikti {
   public:
    Sorun Yaz(std::string_view bayt) override {
      (void)ic.Yaz(bayt);
      throw std::runtime_error("yazdiktan sonra");
    }
    test::BellekCikti ic;
  };
  for (const bool cokus : {false, true}) {
    SCOPED_TRACE(cokus);
    auto e = Yeni("ornek");
    e->Kayit("islem", [cokus](Cagri&) -> Sonuc {
      if (cokus) throw std::runtime_error("patladi");
      return 1;
    });
    BellekGirdi in(cerceveler({istek("1", "islem")}));
    AtanCikti out;
    EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
    EXPECT_EQ(test::govdeler(out.ic.metin()),
              std::vector<std::string>{cokus ? hata("1", "islem cokustu: patladi") : sonuc("1", "1")});
  }
}

TEST(Isleyici, CrashReplyPrintsEveryThrownNumberAndText) {
  const std::string yerine = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  struct Durum {
    const char* ad;
    std::function<void()> at;
    std::string metin;  // after "islem cokustu: "
  };
  const Durum durumlar[] = {
      {"bool true", [] { throw true; }, "true"},
      {"bool false", [] { throw false; }, "false"},
      // A char is text, as %v prints it; the other character types are numbers.
      {"char", [] { throw 'x'; }, "x"},
      {"signed char", [] { throw static_cast<signed char>(-128); }, "-128"},
      {"unsigned char", [] { throw static_cast<unsigned char>(255); }, "255"},
      {"wchar_t", [] { throw L'A'; }, "65"},
      {"char8_t", [] { throw u8'a'; }, "97"},
      {"char16_t", [] { throw u'\xFFFF'; }, "65535"},
      {"char32_t", [] { throw U'\U0001F600'; }, "128512"},
      {"short", [] { throw std::numeric_limits<short>::min(); }, "-32768"},
      {"unsigned short", [] { throw std::numeric_limits<unsigned short>::max(); }, "65535"},
      {"int", [] { throw std::numeric_limits<int>::min(); }, "-2147483648"},
      {"unsigned", [] { throw std::numeric_limits<unsigned>::max(); }, "4294967295"},
      {"long", [] { throw std::numeric_limits<long>::min(); }, std::to_string(std::numeric_limits<long>::min())},
      {"unsigned long", [] { throw std::numeric_limits<unsigned long>::max(); },
       std::to_string(std::numeric_limits<unsigned long>::max())},
      {"long long", [] { throw std::numeric_limits<long long>::min(); }, "-9223372036854775808"},
      {"unsigned long long", [] { throw std::numeric_limits<unsigned long long>::max(); }, "18446744073709551615"},
      {"float", [] { throw 0.1f; }, "0.1"},
      {"double", [] { throw -2.5e300; }, "-2.5e+300"},
      {"long double", [] { throw 0.1L; }, "0.1"},
      {"long double, large", [] { throw -1.5e300L; }, "-1.5e+300"},
      // Texts of every character type, const or not, in UTF-8.
      {"const char*", [] { throw "dizgi"; }, "dizgi"},
      {"char*", [] { static char b[] = "degisken"; throw b; }, "degisken"},
      {"const char8_t*", [] { throw u8"a\u011F"; }, "a\xC4\x9F"},
      {"char8_t*", [] { static char8_t b[] = u8"\u00E9"; throw b; }, "\xC3\xA9"},
      {"const char16_t*", [] { throw u"a\u00E9\u20AC\U0001F600"; }, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"char16_t*", [] { static char16_t b[] = u"degisken"; throw b; }, "degisken"},
      {"char16_t*, high surrogate last", [] { throw u"a\xD800"; }, "a" + yerine},
      {"char16_t*, high surrogate before a letter", [] { throw u"\xD800" u"b"; }, yerine + "b"},
      {"char16_t*, low before high", [] { throw u"\xDC00\xD800" u"b"; }, yerine + yerine + "b"},
      {"const char32_t*", [] { throw U"a\u00E9\U0001F600"; }, "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"char32_t*", [] { static char32_t b[] = U"degisken"; throw b; }, "degisken"},
      {"char32_t*, surrogate and past U+10FFFF", [] { throw U"\xD800" U"a\x110000"; }, yerine + "a" + yerine},
      {"const wchar_t*", [] { throw L"a\u00E9\U0001F600"; }, "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"wchar_t*", [] { static wchar_t b[] = L"degisken"; throw b; }, "degisken"},
      {"wchar_t*, lone surrogate", [] { throw L"\xD800" L"a"; }, yerine + "a"},
      {"null const char*", [] { throw static_cast<const char*>(nullptr); }, "(null)"},
      {"null char8_t*", [] { throw static_cast<char8_t*>(nullptr); }, "(null)"},
      {"null const char16_t*", [] { throw static_cast<const char16_t*>(nullptr); }, "(null)"},
      {"null const char32_t*", [] { throw static_cast<const char32_t*>(nullptr); }, "(null)"},
      {"null wchar_t*", [] { throw static_cast<wchar_t*>(nullptr); }, "(null)"},
      {"nullptr", [] { throw nullptr; }, "(null)"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto e = Yeni("ornek");
    e->Kayit("islem", [&d](Cagri&) -> Sonuc {
      d.at();
      return {};
    });
    BellekGirdi in(cerceveler({istek("1", "islem")}));
    test::BellekCikti out;
    EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
    EXPECT_EQ(test::govdeler(out.metin()), std::vector<std::string>{hata("1", "islem cokustu: " + d.metin)});
  }
}

TEST(Isleyici, HandlerReturningNothingRepliesNull) {
  auto e = Yeni("ornek");
  e->Kayit("bos", [](Cagri&) {});
  BellekGirdi in(cerceveler({istek(R"("a")", "bos")}));
  test::BellekCikti out;
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  EXPECT_EQ(out.metin(), test::cerceveMetni(R"({"jsonrpc":"2.0","id":"a","result":null})"));
}

TEST(Isleyici, SeesParamsAsTheyStoodAndASettingsCopy) {
  struct Durum {
    const char* ad;
    std::string girdi;
    std::string veri;  // Veri, as a JSON string in the reply
  };
  const Durum durumlar[] = {
      {"inner spacing kept", R"({"id":1,"method":"islem","params":  {"a" : [1,  2]} })", R"("{\"a\" : [1,  2]}")"},
      {"params null", R"({"id":1,"method":"islem","params":null})", R"("null")"},
      {"no params", R"({"id":1,"method":"islem"})", R"("")"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto e = Yeni("ornek");
    e->Kayit("islem", [](Cagri& c) -> Sonuc {
      const HamJSON ayar = c.Ayar;
      c.Ayar = "degisti";  // the handler's copy is its own
      return nlohmann::json::array({c.Veri, ayar});
    });
    BellekGirdi in(cerceveler({R"({"method":"zelmun/ayar","params":{"k": 1}})"}) + test::cerceveMetni(d.girdi));
    test::BellekCikti out;
    EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
    EXPECT_EQ(test::govdeler(out.metin()), std::vector<std::string>{sonuc("1", "[" + d.veri + R"(,"{\"k\": 1}"])")});
    EXPECT_EQ(EklentiIc::ayarOku(*e), R"({"k": 1})");
  }
}

TEST(Isleyici, ResultTooLargeForAFrameIsAnErrorAndLaterRequestsAreServed) {
  auto e = Yeni("ornek");
  e->Kayit("buyuk", [](Cagri& c) -> Sonuc {
    if (c.Veri == "1") return std::string(static_cast<std::size_t>(MaksMesaj), 'x');
    return c.Veri;
  });
  BellekGirdi in(cerceveler({istek("1", "buyuk", "1"), istek("2", "buyuk", "2"), istek("3", "zelmun/ping")}));
  test::BellekCikti out;
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  EXPECT_EQ(sirali(test::govdeler(out.metin())),
            sirali({hata("1", "sonuc kodlanamadi"), sonuc("2", R"("2")"), sonuc("3", "{}")}));
  EXPECT_EQ(out.yazmaSayisi(), 3);
}

// An error whose text alone would overflow the frame is answered like an
// oversized result: the host still gets a reply it can read.
TEST(Isleyici, ErrorTooLargeForAFrameIsReplacedLikeAResult) {
  auto e = Yeni("ornek");
  e->Kayit("buyuk", [](Cagri&) -> Sonuc { return Sorun::Yeni(std::string(static_cast<std::size_t>(MaksMesaj), 'x')); });
  BellekGirdi in(cerceveler({istek("1", "buyuk"), istek("2", "zelmun/ping")}));
  test::BellekCikti out;
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  EXPECT_EQ(sirali(test::govdeler(out.metin())), sirali({hata("1", "sonuc kodlanamadi"), sonuc("2", "{}")}));
}

// Requests with params of 64 KiB and more are handed to an idle thread rather than
// run by the one that read them; mixed with small ones, each is still answered
// once, with its own params.
TEST(Isleyici, LargeAndSmallRequestsMixedAreEachAnsweredOnce) {
  auto e = Yeni("ornek");
  e->Kayit("boy", [](Cagri& c) -> Sonuc { return static_cast<std::int64_t>(c.Veri.size()); });
  std::vector<std::string> girdi;
  std::vector<std::string> beklenen;
  for (int i = 0; i < 24; ++i) {
    const std::string id = std::to_string(i);
    const std::size_t boy = i % 3 == 0 ? 2 : 64 * 1024 + static_cast<std::size_t>(i);
    const std::string params = '"' + std::string(boy - 2, 'a') + '"';
    girdi.push_back(istek(id, "boy", params));
    beklenen.push_back(sonuc(id, std::to_string(boy)));
  }
  BellekGirdi in(cerceveler(girdi));
  test::BellekCikti out;
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  EXPECT_EQ(sirali(test::govdeler(out.metin())), sirali(beklenen));
  EXPECT_EQ(out.yazmaSayisi(), 24);
}

TEST(Isleyici, AfterACrashTheSameOperationIsServed) {
  auto e = Yeni("ornek");
  e->Kayit("bazen", [](Cagri& c) -> Sonuc {
    if (c.Veri == "0") throw std::logic_error("sifir");
    return c.Veri;
  });
  std::vector<std::string> girdi;
  std::vector<std::string> beklenen;
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(i);
    girdi.push_back(istek(id, "bazen", i % 3 == 0 ? "0" : id));
    beklenen.push_back(i % 3 == 0 ? hata(id, "islem cokustu: sifir") : sonuc(id, '"' + id + '"'));
  }
  BellekGirdi in(cerceveler(girdi));
  test::BellekCikti out;
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  EXPECT_EQ(sirali(test::govdeler(out.metin())), sirali(beklenen));
}

// ---------------------------------------------------------------------------
// Runs driven through a pipe while handlers are held

// What happened, in order: handlers note their start, the sink notes each frame.
// Handlers wait at gates that the test opens.
class Sahne {
 public:
  void olay(std::string s) {
    {
      std::lock_guard lk(mu_);
      olaylar_.push_back(std::move(s));
    }
    cv_.notify_all();
  }
  std::vector<std::string> olaylar() const {
    std::lock_guard lk(mu_);
    return olaylar_;
  }
  // Waits until `n` events begin with `bas`.
  [[nodiscard]] bool bekle(std::string_view bas, std::size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, sabir, [&] { return say(bas) >= n; });
  }
  [[nodiscard]] bool olayBekle(const std::string& olay) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, sabir, [&] { return std::find(olaylar_.begin(), olaylar_.end(), olay) != olaylar_.end(); });
  }
  std::size_t sayi(std::string_view bas) const {
    std::lock_guard lk(mu_);
    return say(bas);
  }
  std::ptrdiff_t sira(const std::string& olay) const {
    std::lock_guard lk(mu_);
    const auto it = std::find(olaylar_.begin(), olaylar_.end(), olay);
    return it == olaylar_.end() ? -1 : it - olaylar_.begin();
  }

  void ac(const std::string& kapi) {
    {
      std::lock_guard lk(mu_);
      acik_.insert(kapi);
    }
    ++surum_;
    cv_.notify_all();
  }
  void hepsiniAc() {
    {
      std::lock_guard lk(mu_);
      hepsi_ = true;
    }
    ++surum_;
    cv_.notify_all();
  }
  void kapidaBekle(const std::string& kapi) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return hepsi_ || acik_.count(kapi) != 0; });
  }
  // The same on the CPU: spins until a gate opens, then looks whether it was this one.
  void kapidaDon(const std::string& kapi) {
    for (;;) {
      const int surum = surum_.load();
      {
        std::lock_guard lk(mu_);
        if (hepsi_ || acik_.count(kapi) != 0) return;
      }
      while (surum_.load() == surum) {
      }
    }
  }

 private:
  std::size_t say(std::string_view bas) const {
    return static_cast<std::size_t>(
        std::count_if(olaylar_.begin(), olaylar_.end(), [&](const std::string& o) { return o.starts_with(bas); }));
  }
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> olaylar_;  // guarded by mu_
  std::set<std::string> acik_;        // guarded by mu_
  bool hepsi_ = false;                // guarded by mu_
  std::atomic<int> surum_{0};         // changes whenever a gate opens
};

// Notes every frame as "yaz <body>"; a frame must arrive whole in one call.
class SahneCikti final : public Cikti {
 public:
  explicit SahneCikti(Sahne& s) : sahne_(s) {}
  Sorun Yaz(std::string_view bayt) override {
    sahne_.olay("yaz " + test::govdesi(bayt));
    return {};
  }

 private:
  Sahne& sahne_;
};

// The reader loop on its own thread, fed through a pipe. The destructor opens every
// gate and ends the input, so a failed test still ends.
class OkumaDongusu {
 public:
  OkumaDongusu(std::shared_ptr<Eklenti> e, Sahne& s) : e_(std::move(e)), sahne_(s), girdi_(*this), cikti_(s) {
    is_ = std::thread([this] {
      Sorun s = e_->Calistir(girdi_, cikti_);
      dondugundeYazilan_ = sahne_.sayi("yaz ");
      sonuc_ = s;
      dondu_ = true;
    });
  }
  ~OkumaDongusu() {
    sahne_.hepsiniAc();
    boru_.kapatYaz();
    if (is_.joinable()) is_.join();
  }
  OkumaDongusu(const OkumaDongusu&) = delete;
  OkumaDongusu& operator=(const OkumaDongusu&) = delete;

  void yaz(std::string_view bayt) {
    {
      std::lock_guard lk(mu_);
      yazilan_ += bayt.size();
    }
    while (!bayt.empty()) {
      const ssize_t n = ::write(boru_.yaz, bayt.data(), bayt.size());
      ASSERT_GT(n, 0);
      bayt.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void gonder(std::string_view govde) { yaz(test::cerceveMetni(govde)); }
  void kapat() { boru_.kapatYaz(); }

  // Waits until the reader loop has taken every byte written so far and, when
  // `sonaKadar`, has also seen the input end.
  [[nodiscard]] bool okunduBekle(bool sonaKadar) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, sabir, [&] { return okunan_ == yazilan_ && (!sonaKadar || sonGoruldu_); });
  }

  // Ends the input and returns what Calistir returned.
  Sorun bitir() {
    boru_.kapatYaz();
    is_.join();
    return sonuc_;
  }
  bool dondu() const { return dondu_; }
  std::size_t dondugundeYazilan() const { return dondugundeYazilan_; }

 private:
  // The pipe's read end, counting what the reader loop has taken.
  class SayanGirdi final : public Girdi {
   public:
    explicit SayanGirdi(OkumaDongusu& o) : o_(o), fd_(o.boru_.oku) {}
    Sonuclu<std::size_t> Oku(std::span<char> tampon) override {
      auto r = fd_.Oku(tampon);
      {
        std::lock_guard lk(o_.mu_);
        o_.okunan_ += r.Deger;
        if (r.Deger == 0) o_.sonGoruldu_ = true;
      }
      o_.cv_.notify_all();
      return r;
    }

   private:
    OkumaDongusu& o_;
    FdGirdi fd_;
  };

  std::shared_ptr<Eklenti> e_;
  Sahne& sahne_;
  test::Boru boru_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t yazilan_ = 0;   // guarded by mu_
  std::size_t okunan_ = 0;    // guarded by mu_
  bool sonGoruldu_ = false;   // guarded by mu_
  SayanGirdi girdi_;
  SahneCikti cikti_;
  Sorun sonuc_;
  std::atomic<bool> dondu_{false};
  std::size_t dondugundeYazilan_ = 0;
  std::thread is_;
};

// A handler that notes "basla <params>", waits at the gate named by its params,
// blocked or spinning on the CPU, and returns the settings it saw.
void bekleyenKaydet(Eklenti& e, Sahne& s, bool mesgul) {
  e.Kayit("bekle", [&s, mesgul](Cagri& c) -> Sonuc {
    s.olay("basla " + c.Veri);
    if (mesgul) {
      s.kapidaDon(c.Veri);
    } else {
      s.kapidaBekle(c.Veri);
    }
    return c.Ayar;
  });
}

// The handlers that hold the slots either sleep or keep a CPU busy: the reader must
// get its turn either way (four spinners on two CPUs).
class IsciYuvalari : public ::testing::TestWithParam<bool> {};

std::string mesguliyet(const ::testing::TestParamInfo<bool>& i) { return i.param ? "Spinning" : "Blocked"; }

TEST_P(IsciYuvalari, FourRunAtOnceTheFifthOnlyAfterAReplyIsWritten) {
  Sahne s;
  auto e = Yeni("ornek");
  bekleyenKaydet(*e, s, GetParam());
  OkumaDongusu o(e, s);
  for (int i = 1; i <= 5; ++i) o.gonder(istek(std::to_string(i), "bekle", std::to_string(i)));
  ASSERT_TRUE(s.bekle("basla ", 4));

  // Every slot is held, yet the reader answers at once.
  o.gonder(istek("9", "zelmun/ping"));
  ASSERT_TRUE(s.olayBekle("yaz " + sonuc("9", "{}")));
  EXPECT_EQ(s.sayi("basla "), 4u);
  EXPECT_EQ(EklentiIc::gorevSayisi(*e), 5);  // the fifth is counted while it waits

  // Tasks take slots in arrival order, so the fifth is the one waiting.
  EXPECT_EQ(s.sira("basla 5"), -1);
  s.ac("3");
  ASSERT_TRUE(s.olayBekle("basla 5"));
  const std::ptrdiff_t yanit3 = s.sira("yaz " + sonuc("3", R"("")"));
  ASSERT_NE(yanit3, -1);
  EXPECT_LT(yanit3, s.sira("basla 5"));

  s.hepsiniAc();
  EXPECT_EQ(o.bitir(), ErrGirdiSonu);
  EXPECT_EQ(s.sayi("yaz "), 6u);
  EXPECT_EQ(EklentiIc::gorevSayisi(*e), 0);
}

TEST_P(IsciYuvalari, QueuedHandlerSeesThePushMadeWhileItWaited) {
  Sahne s;
  auto e = Yeni("ornek");
  bekleyenKaydet(*e, s, GetParam());
  OkumaDongusu o(e, s);
  o.gonder(R"({"method":"zelmun/ayar","params":{"a":1}})");
  for (int i = 1; i <= 5; ++i) o.gonder(istek(std::to_string(i), "bekle", std::to_string(i)));
  ASSERT_TRUE(s.bekle("basla ", 4));
  o.gonder(R"({"method":"zelmun/ayar","params":{"b":2}})");
  o.gonder(istek("9", "zelmun/ping"));  // answered only after the push was stored
  ASSERT_TRUE(s.olayBekle("yaz " + sonuc("9", "{}")));

  s.ac("1");
  s.ac("5");
  ASSERT_TRUE(s.olayBekle("yaz " + sonuc("5", R"("{\"b\":2}")")));
  // The one that started before the push keeps the settings of its start.
  EXPECT_NE(s.sira("yaz " + sonuc("1", R"("{\"a\":1}")")), -1);
}

TEST_P(IsciYuvalari, ResponseReachesItsHandlerWhileEverySlotIsHeld) {
  Sahne s;
  auto e = Yeni("ornek");
  bekleyenKaydet(*e, s, GetParam());
  Eklenti* ep = e.get();
  e->Kayit("sor", [ep](Cagri& c) -> Sonuc {
    auto [cevap, hata] = EklentiIc::istekGonder(*ep, c.Ctx, "soru", nlohmann::json{{"n", 1}});
    if (hata) return hata;
    return Sonuc::Ham(cevap);
  });
  OkumaDongusu o(e, s);
  for (int i = 1; i <= 3; ++i) o.gonder(istek(std::to_string(i), "bekle", std::to_string(i)));
  o.gonder(istek(R"("s")", "sor"));
  ASSERT_TRUE(s.olayBekle("yaz " + istek("1", "soru", R"({"n":1})")));
  ASSERT_TRUE(s.bekle("basla ", 3));

  // Only the same id text matches: the string "1" is not the number 1.
  o.gonder(R"({"id":"1","result":"yanlis"})");
  o.gonder(R"({"id":1,"result":{"tamam" : true}})");
  ASSERT_TRUE(s.olayBekle("yaz " + sonuc(R"("s")", R"({"tamam":true})")));
  // A repeat of an answered id is dropped like any unmatched response.
  o.gonder(R"({"id":1,"result":2})");
  o.gonder(istek("9", "zelmun/ping"));
  ASSERT_TRUE(s.olayBekle("yaz " + sonuc("9", "{}")));
  EXPECT_EQ(s.sayi("yaz "), 3u);
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);
}

TEST_P(IsciYuvalari, CalistirReturnsOnlyAfterEveryQueuedAndRunningHandlerReplied) {
  struct Durum {
    const char* ad;
    std::string son;  // what follows the requests before the input closes
    bool sonaKadar;   // the reader reads up to the end of the input
    Sorun hata;
  };
  const Durum durumlar[] = {
      {"input ends", "", true, ErrGirdiSonu},
      {"bad frame", "Content-Length: -1\r\n\r\n", false, ErrCerceve},
      {"input ends inside a body", "Content-Length: 30\r\n\r\n{\"id\":", true, ErrBeklenmedikSon},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Sahne s;
    auto e = Yeni("ornek");
    bekleyenKaydet(*e, s, GetParam());
    OkumaDongusu o(e, s);
    // Four hold the slots, three wait for one.
    for (int i = 1; i <= 7; ++i) o.gonder(istek(std::to_string(i), "bekle", std::to_string(i)));
    ASSERT_TRUE(s.bekle("basla ", 4));
    o.yaz(d.son);
    o.kapat();
    ASSERT_TRUE(o.okunduBekle(d.sonaKadar));
    // The reader counts a task once it has taken the frame out of the bytes it read:
    // the last byte read does not mean the last frame taken.
    const auto son = std::chrono::steady_clock::now() + sabir;
    while (EklentiIc::gorevSayisi(*e) < 7 && std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(o.dondu());
    EXPECT_EQ(EklentiIc::gorevSayisi(*e), 7);

    s.hepsiniAc();
    EXPECT_EQ(o.bitir(), d.hata);
    EXPECT_EQ(o.dondugundeYazilan(), 7u);
    EXPECT_EQ(s.sayi("basla "), 7u);
  }
}

INSTANTIATE_TEST_SUITE_P(Isleyici, IsciYuvalari, ::testing::Bool(), mesguliyet);

}  // namespace
}  // namespace zelmun::sdk
