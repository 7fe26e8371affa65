// Requests of the plugin to the host: ids, answers of every shape, deadlines and
// cancellation, and a pending table left empty on every way out.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "eklenti_ic.h"
#include "json.h"
#include "yardimci.h"

namespace zelmun::sdk {
namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;

// The plugin's output as the host reads it. A read waits at most 20 s, so a frame
// that never comes fails the test instead of hanging it.
class SureliGirdi final : public Girdi {
 public:
  explicit SureliGirdi(int fd) : fd_(fd) {}
  Sonuclu<std::size_t> Oku(std::span<char> tampon) override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return {0, Sorun::Yeni("test: beklenen cerceve gelmedi")};
    const ssize_t n = ::read(fd_, tampon.data(), tampon.size());
    if (n < 0) return {0, Sorun::Yeni("test: okunamadi")};
    return {static_cast<std::size_t>(n), {}};
  }

 private:
  int fd_;
};

using test::govdesi;
using test::KancaCikti;

std::string onayIstegi(std::int64_t id, std::string_view tur) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"onay.iste","params":{"tur":")" +
         std::string(tur) + R"("}})";
}

// The test plays the host: it writes frames into the plugin's input and reads the
// plugin's frames from its output, while `Calistir` runs on a thread of its own.
//
// Operation "onay" takes {"tur": kind, "ms": deadline} and asks the host for an
// approval, with the details "ayrinti" when they are given; operation "istek" takes {"anahtar": key} and sends the request
// "ozel/metot" with the call's own context, which never ends. Both keep what they
// got for the test and reply with null to the host's id, which is the kind or key.
class IstekTest : public ::testing::Test {
 protected:
  IstekTest() : girdi_(girdiBoru_.oku), cikti_(ciktiBoru_.yaz), konakGirdi_(ciktiBoru_.oku), okuyucu_(konakGirdi_) {
    e_->Kayit("onay", [this](Cagri& c) -> Sonuc {
      const auto p = nlohmann::json::parse(c.Veri);
      const std::string tur = p.at("tur");
      // With "ayrinti", the public call that sends them.
      Sonuclu<bool> r = p.contains("ayrinti")
                            ? c.OnayIste(tur, p["ayrinti"])
                            : EklentiIc::onayIste(c, std::chrono::milliseconds(p.value("ms", 20000)), tur);
      std::lock_guard lk(mu_);
      onaylar_[tur] = r;
      return {};
    });
    e_->Kayit("istek", [this](Cagri& c) -> Sonuc {
      const std::string anahtar = nlohmann::json::parse(c.Veri).at("anahtar");
      Sonuclu<HamJSON> r = EklentiIc::istekGonder(*e_, c.Ctx, "ozel/metot", nlohmann::json{{"b", "<"}, {"a", 1}});
      std::lock_guard lk(mu_);
      istekler_[anahtar] = r;
      return {};
    });
    calistiran_ = std::thread([this] { son_ = e_->Calistir(girdi_, cikti_); });
  }

  ~IstekTest() override {
    if (calistiran_.joinable()) (void)bitir();
  }

  void TearDown() override {
    if (calistiran_.joinable()) {
      EXPECT_TRUE(bitir().empty());
    }
    EXPECT_EQ(EklentiIc::bekleyenSayisi(*e_), 0u);
    // Neither the requests nor any of their failures leave a trace on stderr.
    EXPECT_EQ(stderr_.bitir(), "");
  }

  void gonder(std::string_view govde) {
    const std::string c = test::cerceveMetni(govde);
    std::string_view kalan = c;
    while (!kalan.empty()) {
      const ssize_t n = ::write(girdiBoru_.yaz, kalan.data(), kalan.size());
      ASSERT_GT(n, 0);
      kalan.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void onayla(const std::string& tur, int ms = 20000) {
    gonder(R"({"jsonrpc":"2.0","id":")" + tur + R"(","method":"onay","params":{"tur":")" + tur + R"(","ms":)" +
           std::to_string(ms) + "}}");
  }
  void cevapla(std::int64_t id, std::string_view sonuc) {
    gonder(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + std::string(sonuc) + "}");
  }
  void ping() { gonder(R"({"jsonrpc":"2.0","id":"p","method":"zelmun/ping"})"); }

  static std::string yanit(std::string_view hostId) {
    return R"({"jsonrpc":"2.0","id":")" + std::string(hostId) + R"(","result":null})";
  }
  static constexpr std::string_view pong = R"({"jsonrpc":"2.0","id":"p","result":{}})";

  // The next frame body of the plugin, whose header must be exactly as the library
  // writes it; nothing at the end of its output.
  std::optional<std::string> govdeOku() {
    // The length line and the blank line after it.
    std::string baslik;
    for (int i = 0; i < 2; ++i) {
      std::string satir;
      if (Sorun s = okuyucu_.SatirOku(satir, 1024)) {
        if (!(i == 0 && s == ErrGirdiSonu)) ADD_FAILURE() << "cerceve okunamadi: " << s.Error();
        return std::nullopt;
      }
      baslik += satir;
    }
    const test::Baslik b = test::baslikOku(baslik);
    if (!b.sorun.empty()) {
      ADD_FAILURE() << "cerceve basligi bozuk: " << b.sorun;
      return std::nullopt;
    }
    std::string g(b.uzunluk, '\0');
    if (Sorun s = okuyucu_.TamOku(g)) ADD_FAILURE() << "govde okunamadi: " << s.Error();
    return g;
  }
  std::string sonraki() { return govdeOku().value_or("<yok>"); }

  struct Istek {
    std::int64_t id = 0;
    std::string tur;
  };
  // The next frame, which must be an approval request; its id must be a JSON number.
  Istek istekAl() {
    const std::string g = sonraki();
    const auto j = nlohmann::json::parse(g, nullptr, false);
    if (j.is_discarded() || !j.contains("id") || !j["id"].is_number_integer() || !j.contains("params")) {
      ADD_FAILURE() << "onay istegi beklenirken: " << g;
      return {};
    }
    Istek r{j["id"].get<std::int64_t>(), j["params"].value("tur", "")};
    EXPECT_EQ(g, onayIstegi(r.id, r.tur));
    return r;
  }

  // Closes the plugin's input, waits for `Calistir` and returns the frames that
  // were not read yet.
  std::vector<std::string> bitir() {
    girdiBoru_.kapatYaz();
    calistiran_.join();
    EXPECT_EQ(son_, ErrGirdiSonu) << son_.Error();
    ciktiBoru_.kapatYaz();
    std::vector<std::string> kalan;
    while (auto g = govdeOku()) kalan.push_back(*g);
    return kalan;
  }

  Sonuclu<bool> onay(const std::string& tur) {
    std::lock_guard lk(mu_);
    auto it = onaylar_.find(tur);
    if (it == onaylar_.end()) {
      ADD_FAILURE() << "onay sonucu yok: " << tur;
      return {};
    }
    return it->second;
  }
  Sonuclu<HamJSON> istek(const std::string& anahtar) {
    std::lock_guard lk(mu_);
    auto it = istekler_.find(anahtar);
    if (it == istekler_.end()) {
      ADD_FAILURE() << "istek sonucu yok: " << anahtar;
      return {};
    }
    return it->second;
  }

  std::size_t bekleyen() { return EklentiIc::bekleyenSayisi(*e_); }

  test::StderrYakala stderr_;
  std::shared_ptr<Eklenti> e_ = Yeni("t");

 private:
  test::Boru girdiBoru_;  // host to plugin
  test::Boru ciktiBoru_;  // plugin to host
  FdGirdi girdi_;
  FdCikti cikti_;
  SureliGirdi konakGirdi_;
  TamponluOkuyucu okuyucu_;
  std::thread calistiran_;
  Sorun son_;

  std::mutex mu_;
  std::map<std::string, Sonuclu<bool>> onaylar_;      // guarded by mu_
  std::map<std::string, Sonuclu<HamJSON>> istekler_;  // guarded by mu_
};

// Each row is one approval on the same plugin object, so the ids run 1, 2, 3, ...
// "@" in an answer stands for the request's id.
TEST_F(IstekTest, ApprovalDetailsFollowTheKindAndNoneLeaveTheRequestAsItWas) {
  gonder(R"({"jsonrpc":"2.0","id":"d","method":"onay","params":{"tur":"dosya-yaz",)"
         R"("ayrinti":{"yol":"a.txt","boyut":3,"not":"<b>"}}})");
  EXPECT_EQ(sonraki(), R"({"jsonrpc":"2.0","id":1,"method":"onay.iste","params":{"tur":"dosya-yaz",)"
                       R"("ayrinti":{"boyut":3,"not":"\u003cb\u003e","yol":"a.txt"}}})");
  cevapla(1, R"({"izin":true})");
  EXPECT_EQ(sonraki(), yanit("d"));
  EXPECT_TRUE(onay("dosya-yaz").Deger);

  gonder(R"({"jsonrpc":"2.0","id":"s","method":"onay","params":{"tur":"s","ayrinti":[1,"iki"]}})");
  EXPECT_EQ(sonraki(), R"({"jsonrpc":"2.0","id":2,"method":"onay.iste","params":{"tur":"s","ayrinti":[1,"iki"]}})");
  cevapla(2, R"({"izin":false})");
  EXPECT_EQ(sonraki(), yanit("s"));

  // Null details are none: the bytes of a request without them.
  gonder(R"({"jsonrpc":"2.0","id":"n","method":"onay","params":{"tur":"n","ayrinti":null}})");
  EXPECT_EQ(sonraki(), onayIstegi(3, "n"));
  cevapla(3, R"({"izin":true})");
  EXPECT_EQ(sonraki(), yanit("n"));
}

TEST_F(IstekTest, EveryShapeOfAnswerAndSequentialIds) {
  enum class Beklenen { hatasiz, cerceve, hata };
  struct Satir {
    std::string cevap;
    bool izin;
    Beklenen beklenen;
    std::int64_t kod;
    std::string mesaj;
  };
  const auto tamam = [](std::string c, bool izin) { return Satir{std::move(c), izin, Beklenen::hatasiz, 0, ""}; };
  const auto cerceve = [](std::string c) { return Satir{std::move(c), false, Beklenen::cerceve, 0, ""}; };
  const auto hata = [](std::string c, std::int64_t kod, std::string mesaj) {
    return Satir{std::move(c), false, Beklenen::hata, kod, std::move(mesaj)};
  };
  const std::vector<Satir> satirlar = {
      tamam(R"({"jsonrpc":"2.0","id":@,"result":{"izin":true}})", true),
      tamam(R"({"jsonrpc":"2.0","id":@,"result":{"izin":false}})", false),
      tamam(R"({"id":@,"result":{}})", false),
      tamam(R"({"jsonrpc":"1.0","id":@,"result":{"izin":null}})", false),
      tamam(R"({"id":@,"result":{"neden":"yok","izin":true,"ek":[{"izin":false}]}})", true),
      tamam(R"({"id":@,"result":null})", false),
      cerceve(R"({"id":@})"),
      cerceve(R"({"id":@,"result":true})"),
      cerceve(R"({"id":@,"result":1})"),
      cerceve(R"({"id":@,"result":"izin"})"),
      cerceve(R"({"id":@,"result":[{"izin":true}]})"),
      cerceve(R"({"id":@,"result":{"izin":1}})"),
      cerceve(R"({"id":@,"result":{"izin":"true"}})"),
      cerceve(R"({"id":@,"result":{"izin":{}}})"),
      cerceve(R"({"id":@,"result":{"izin":[true]}})"),
      tamam(R"({"id":@,"result":{"IZIN":true}})", true),
      tamam(R"({"id":@,"result":{"Izin":true}})", true),
      tamam(R"({"id":@,"result":{"izin":true,"izin":false}})", false),
      tamam(R"({"id":@,"result":{"izin":false,"IZIN":true}})", true),
      // An empty method still makes a response; an error of null counts as none.
      tamam(R"({"id":@,"method":"","result":{"izin":true}})", true),
      tamam(R"({"id":@,"result":{"izin":true},"error":null})", true),
      // The key is the id's own text, without the white space around it.
      tamam(R"({ "id" : @ , "result" : { "izin" : true } })", true),
      tamam(R"({"ID":@,"Result":{"izin":true}})", true),
      hata(R"({"id":@,"error":{"code":-32001,"message":"reddedildi"}})", -32001, "reddedildi"),
      hata(R"({"id":@,"result":{"izin":true},"error":{"code":7,"message":"ikisi"}})", 7, "ikisi"),
      hata(R"({"id":@,"error":{"code":0,"message":""},"result":{"izin":true}})", 0, ""),
  };
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    const Satir& s = satirlar[i];
    SCOPED_TRACE(s.cevap);
    onayla("demo");
    const Istek r = istekAl();
    ASSERT_EQ(r.id, static_cast<std::int64_t>(i + 1));
    std::string cevap = s.cevap;
    cevap.replace(cevap.find('@'), 1, std::to_string(r.id));
    gonder(cevap);
    ASSERT_EQ(sonraki(), yanit("demo"));

    auto [izin, err] = onay("demo");
    EXPECT_EQ(izin, s.izin);
    switch (s.beklenen) {
      case Beklenen::hatasiz:
        EXPECT_FALSE(err) << err.Error();
        break;
      case Beklenen::cerceve:
        EXPECT_TRUE(err == ErrCerceve) << err.Error();
        break;
      case Beklenen::hata: {
        const auto h = err.HataMi();
        ASSERT_TRUE(h) << err.Error();
        EXPECT_EQ(h->Kod, s.kod);
        EXPECT_EQ(h->Mesaj, s.mesaj);
        EXPECT_EQ(err.Error(), "rpc " + std::to_string(s.kod) + ": " + s.mesaj);
        break;
      }
    }
    EXPECT_EQ(bekleyen(), 0u);
  }
}

// An answer matches only by the exact text of the id; anything else is dropped
// without a reply, and one with a method is a request of the host.
TEST_F(IstekTest, AnswersThatDoNotMatchAreDropped) {
  onayla("a");
  ASSERT_EQ(istekAl().id, 1);
  for (const char* id : {R"("1")", "1.0", "1e0", "null", "-1", "2", "[1]"}) {
    gonder(R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"result":{"izin":false}})");
  }
  gonder(R"({"jsonrpc":"2.0","id":1,"method":"bilinmez","result":{"izin":false}})");
  ping();
  EXPECT_EQ(sonraki(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"islem desteklenmiyor"}})");
  EXPECT_EQ(sonraki(), pong);
  EXPECT_EQ(bekleyen(), 1u);  // still waiting for its own answer

  cevapla(1, R"({"izin":true})");
  EXPECT_EQ(sonraki(), yanit("a"));
  auto [izin, err] = onay("a");
  EXPECT_TRUE(izin);
  EXPECT_FALSE(err) << err.Error();
}

TEST_F(IstekTest, DeadlineLateAnswerAndRepeatedAnswer) {
  const auto t0 = Saat::now();
  onayla("gec", 100);
  ASSERT_EQ(istekAl().id, 1);
  // No answer: the reply comes once the deadline has passed.
  EXPECT_EQ(sonraki(), yanit("gec"));
  EXPECT_GE(Saat::now() - t0, 100ms);
  auto [izin, err] = onay("gec");
  EXPECT_FALSE(izin);
  EXPECT_TRUE(err == ErrZamanAsimi) << err.Error();
  EXPECT_EQ(bekleyen(), 0u);

  cevapla(1, R"({"izin":true})");  // late: dropped

  onayla("iki");
  ASSERT_EQ(istekAl().id, 2);  // the timed-out id is not given out again
  cevapla(2, R"({"izin":true})");
  cevapla(2, R"({"izin":false})");  // repeated: the first one counted
  EXPECT_EQ(sonraki(), yanit("iki"));
  ping();
  EXPECT_EQ(sonraki(), pong);
  EXPECT_EQ(onay("iki").Deger, true);
  EXPECT_FALSE(onay("iki").Sorun);
}

// Once the input has ended no answer can be routed: the request runs to its deadline,
// and the reader loop returns only after that handler has replied.
TEST_F(IstekTest, InputEndsWhileAnApprovalWaits) {
  onayla("son", 100);
  ASSERT_EQ(istekAl().id, 1);
  EXPECT_EQ(bitir(), std::vector<std::string>{yanit("son")});
  EXPECT_FALSE(onay("son").Deger);
  EXPECT_TRUE(onay("son").Sorun == ErrZamanAsimi);
}

TEST_F(IstekTest, TwoApprovalsAnsweredInReverseOrder) {
  onayla("a");
  onayla("b");
  std::map<std::int64_t, std::string> turler;
  for (int i = 0; i < 2; ++i) {
    const Istek r = istekAl();
    turler[r.id] = r.tur;
  }
  ASSERT_EQ(turler.size(), 2u);
  ASSERT_EQ(turler.begin()->first, 1);
  ASSERT_EQ(turler.rbegin()->first, 2);
  // Each answer carries what only its own request may receive.
  for (std::int64_t id : {2, 1}) cevapla(id, turler[id] == "a" ? R"({"izin":true})" : R"({"izin":false})");
  const std::set<std::string> yanitlar = {sonraki(), sonraki()};
  EXPECT_EQ(yanitlar, (std::set<std::string>{yanit("a"), yanit("b")}));
  EXPECT_EQ(onay("a").Deger, true);
  EXPECT_EQ(onay("b").Deger, false);
}

// Four handlers wait for the host in all four slots and a fifth waits for a slot;
// the reader loop still answers a ping and routes the answers.
TEST_F(IstekTest, FourWaitingApprovalsHoldEverySlot) {
  const std::vector<std::string> turler = {"a", "b", "c", "d", "e"};
  for (const auto& t : turler) onayla(t);
  std::map<std::int64_t, std::string> ilkDort;
  for (int i = 0; i < 4; ++i) {
    const Istek r = istekAl();
    ilkDort[r.id] = r.tur;
  }
  ASSERT_EQ(ilkDort.size(), 4u);
  EXPECT_EQ(ilkDort.rbegin()->first, 4);
  EXPECT_EQ(bekleyen(), 4u);
  // The fifth cannot have written its request: the next frame is the pong.
  ping();
  EXPECT_EQ(sonraki(), pong);

  for (auto it = ilkDort.rbegin(); it != ilkDort.rend(); ++it) cevapla(it->first, R"({"izin":true})");
  std::set<std::string> yanitlar;
  std::string besinci;
  for (int i = 0; i < 6; ++i) {
    const std::string g = sonraki();
    if (g.find("onay.iste") != std::string::npos) {
      const auto j = nlohmann::json::parse(g);
      EXPECT_EQ(j["id"], 5);
      besinci = j["params"]["tur"];
      cevapla(5, R"({"izin":false})");
    } else {
      yanitlar.insert(g);
    }
  }
  std::set<std::string> beklenen;
  for (const auto& t : turler) beklenen.insert(yanit(t));
  EXPECT_EQ(yanitlar, beklenen);
  ASSERT_FALSE(besinci.empty());
  for (const auto& t : turler) {
    EXPECT_EQ(onay(t).Deger, t != besinci) << t;
    EXPECT_FALSE(onay(t).Sorun) << t;
  }
}

// The request goes out with its method and parameters; the result comes back as
// the raw text of the answer's "result", unchanged.
TEST_F(IstekTest, RequestReturnsTheRawResult) {
  struct Satir {
    std::string cevapSonu;  // what follows the id in the answer
    std::string ham;
  };
  const std::vector<Satir> satirlar = {
      {R"(,"result": {"a": [1, 2] ,"b":null}  })", R"({"a": [1, 2] ,"b":null})"},
      {R"(,"result":null})", "null"},
      {R"(,"result":"metin"})", R"("metin")"},
      {"}", ""},
  };
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    SCOPED_TRACE(satirlar[i].cevapSonu);
    gonder(R"({"jsonrpc":"2.0","id":"k","method":"istek","params":{"anahtar":"k"}})");
    const std::string id = std::to_string(i + 1);
    ASSERT_EQ(sonraki(), R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ozel/metot","params":{"a":1,"b":"\u003c"}})");
    gonder(R"({"jsonrpc":"2.0","id":)" + id + satirlar[i].cevapSonu);
    ASSERT_EQ(sonraki(), yanit("k"));
    auto [ham, err] = istek("k");
    EXPECT_FALSE(err) << err.Error();
    EXPECT_EQ(ham, satirlar[i].ham);
  }
}

// --- without a reader loop: the test routes the answers itself -----------------

std::int64_t idNumarasi(std::string_view cerceve) {
  return nlohmann::json::parse(govdesi(cerceve))["id"].get<std::int64_t>();
}

TEST(IstekYazma, FailedWritesWithdrawTheEntryAndUseUpTheId) {
  test::StderrYakala yakala;
  auto e = Yeni("t");
  std::vector<std::string> yazilan;
  bool boz = false;
  const Sorun kapandi = Sorun::Yeni("test: cikti kapandi");
  KancaCikti out([&](std::string_view b) {
    yazilan.emplace_back(b);
    return boz ? kapandi : Sorun();
  });
  EklentiIc::cikti(*e, out);
  Cagri c = EklentiIc::cagri(*e);

  // Parameters that cannot be encoded: nothing registered, no id used.
  auto [ham, err] = EklentiIc::istekGonder(*e, Baglam::Arkaplan(), "m", nlohmann::json(std::nan("")));
  EXPECT_TRUE(err == json::ErrDegerYazilamaz) << err.Error();
  EXPECT_EQ(ham, "");
  EXPECT_TRUE(yazilan.empty());

  boz = true;
  {
    auto [izin, s] = c.OnayIste("x");  // the public call, which would wait 60 s
    EXPECT_FALSE(izin);
    EXPECT_TRUE(s == kapandi) << s.Error();
  }
  ASSERT_EQ(yazilan.size(), 1u);
  EXPECT_EQ(govdesi(yazilan[0]), onayIstegi(1, "x"));
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);

  boz = false;
  {
    // A body over the frame limit is refused before anything is written.
    auto [izin, s] = EklentiIc::onayIste(c, 20s, std::string(static_cast<std::size_t>(MaksMesaj), 'x'));
    EXPECT_FALSE(izin);
    EXPECT_TRUE(s == ErrCerceve) << s.Error();
  }
  EXPECT_EQ(yazilan.size(), 1u);
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);

  const auto t0 = Saat::now();
  {
    auto [izin, s] = EklentiIc::onayIste(c, 50ms, "son");
    EXPECT_FALSE(izin);
    EXPECT_TRUE(s == ErrZamanAsimi) << s.Error();
  }
  EXPECT_GE(Saat::now() - t0, 50ms);
  ASSERT_EQ(yazilan.size(), 2u);
  EXPECT_EQ(govdesi(yazilan[1]), onayIstegi(3, "son"));  // ids 1 and 2 stay used
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);
  EXPECT_EQ(yakala.bitir(), "");
}

// The entry exists before the write, so an answer routed while the request is still
// being written is found; with the deadline already over as well, either outcome is
// allowed but the entry is gone.
TEST(IstekYazma, AnswerDuringTheWriteIsFound) {
  auto e = Yeni("t");
  KancaCikti out([&](std::string_view b) {
    Mesaj m;
    m.Id = std::to_string(idNumarasi(b));
    m.Result = R"({"izin":true})";
    EklentiIc::cevapYonlendir(*e, std::move(m));
    return Sorun();
  });
  EklentiIc::cikti(*e, out);
  Cagri c = EklentiIc::cagri(*e);
  {
    auto [izin, s] = EklentiIc::onayIste(c, 20s, "x");
    EXPECT_TRUE(izin);
    EXPECT_FALSE(s) << s.Error();
  }
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);
  {
    auto [izin, s] = EklentiIc::onayIste(c, 0ns, "x");
    EXPECT_TRUE((izin && !s) || (!izin && s == ErrZamanAsimi)) << izin << " " << s.Error();
  }
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);
}

TEST(IstekYazma, CancellationEndsTheWaitBeforeTheDeadline) {
  auto e = Yeni("t");
  std::latch yazildi(1);
  int yazma = 0;
  KancaCikti out([&](std::string_view) {
    if (++yazma == 1) yazildi.count_down();
    return Sorun();
  });
  EklentiIc::cikti(*e, out);

  // The parent is cancelled while the request waits on a child of it.
  const Baglam ust = Baglam::Arkaplan().SureIle(30s);
  std::thread iptalEden([&] {
    yazildi.wait();
    ust.Iptal();
  });
  const auto t0 = Saat::now();
  auto [ham, err] = EklentiIc::istekGonder(*e, ust.SureIle(30s), "m", nlohmann::json::object());
  iptalEden.join();
  EXPECT_TRUE(err == ErrZamanAsimi) << err.Error();
  EXPECT_EQ(ham, "");
  EXPECT_LT(Saat::now() - t0, 30s);
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);

  // A context that has already ended does not stop the write, only the wait.
  auto [ham2, err2] = EklentiIc::istekGonder(*e, ust, "m", nlohmann::json::object());
  EXPECT_TRUE(err2 == ErrZamanAsimi) << err2.Error();
  EXPECT_EQ(yazma, 2);
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);
}

// Many requesters at once: every id is given out once, and each answer reaches the
// request that carried its id.
TEST(IstekYazma, ConcurrentRequestsGetDistinctIdsAndTheirOwnAnswers) {
  auto e = Yeni("t");
  std::mutex mu;
  std::set<std::int64_t> idler;
  KancaCikti out([&](std::string_view b) {
    const auto j = nlohmann::json::parse(govdesi(b));
    {
      std::lock_guard lk(mu);
      idler.insert(j["id"].get<std::int64_t>());
    }
    Mesaj m;
    m.Id = j["id"].dump();
    m.Result = j["params"].dump();  // the requester's own parameters come back
    EklentiIc::cevapYonlendir(*e, std::move(m));
    return Sorun();
  });
  EklentiIc::cikti(*e, out);

  constexpr int isParcacigi = 8;
  constexpr int adet = 50;
  std::vector<std::thread> t;
  std::atomic<int> yanlis{0};
  for (int k = 0; k < isParcacigi; ++k) {
    t.emplace_back([&, k] {
      for (int i = 0; i < adet; ++i) {
        const nlohmann::json p = {{"k", k}, {"i", i}};
        auto [ham, err] = EklentiIc::istekGonder(*e, Baglam::Arkaplan().SureIle(20s), "m", p);
        if (err || ham != p.dump()) ++yanlis;
      }
    });
  }
  for (auto& x : t) x.join();
  EXPECT_EQ(yanlis.load(), 0);
  EXPECT_EQ(idler.size(), static_cast<std::size_t>(isParcacigi * adet));
  EXPECT_EQ(*idler.begin(), 1);
  EXPECT_EQ(*idler.rbegin(), isParcacigi * adet);
  EXPECT_EQ(EklentiIc::bekleyenSayisi(*e), 0u);
}

}  // namespace
}  // namespace zelmun::sdk
