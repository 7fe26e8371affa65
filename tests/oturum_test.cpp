// Sessions: recorded by the host library with the example plugin, read back, replayed
// in process against plugins that differ in one thing, and compared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "islemler.h"
#include "yardimci.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/deneme.h"
#include "zelmun/sdk/oturum.h"

namespace zelmun {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A body with a byte that is not UTF-8 inside a string: the plugin's reader takes it
// (as U+FFFD), and the session must keep the byte itself.
const std::string bozukUtf8 = "{\"a\":\"x\xff\"}";

std::string geciciDosya(const char* ad) {
  return ::testing::TempDir() + "oturum_" + ad + "_" + std::to_string(::getpid()) + ".jsonl";
}

// One session with the example plugin process: the handshake, settings, three calls
// sent at once (a log line, a chunk stream, an approval granted), then a call whose
// params are not UTF-8.
sdk::Oturum ornekKaydi() {
  const std::string yol = geciciDosya("ornek");
  auto [yazici, err] = sdk::OturumYazici::Ac(yol);
  EXPECT_FALSE(err) << err.Error();
  {
    konak::Secenekler s;
    s.Komut = {ZELMUN_ORNEK};
    s.Tutanak = yazici;
    s.Onay = [](konak::OnayIstegi o) { (void)o.Evet(); };
    s.StderrSatiri = [](std::string_view) {};
    auto [k, e] = konak::Konak::Baslat(std::move(s));
    EXPECT_FALSE(e) << e.Error();
    EXPECT_FALSE(k->ElSikis(10s).Sorun);
    EXPECT_FALSE(k->AyarGonder(R"({"dil":"tr"})"));
    const std::vector<konak::Istek> is = {{"merhaba", R"({"a":1})"}, {"parca", ""}, {"onay", ""}};
    auto [cevaplar, e2] = k->IsteHepsi(is, 10s);
    EXPECT_FALSE(e2);
    for (const auto& c : cevaplar) EXPECT_FALSE(c.Bekle(10s).Sorun);
    EXPECT_FALSE(k->Cagir("merhaba", bozukUtf8, 10s).Sorun);
    EXPECT_FALSE(k->GirdiyiKapat());
    EXPECT_FALSE(k->Bekle(10s).Sorun);
  }
  yazici.reset();  // the host let go of it too: everything is in the file
  auto [o, e3] = sdk::OturumDosyasiOku(yol);
  EXPECT_FALSE(e3) << e3.Error();
  std::remove(yol.c_str());
  return o;
}

const sdk::Oturum& kayit() {
  static const sdk::Oturum o = ornekKaydi();
  return o;
}

// The example plugin's operations in process, with one thing changed.
enum class Degisik { hic, yanit, parca, onayTuru };

std::shared_ptr<sdk::Eklenti> ornek(Degisik d) {
  auto e = sdk::Yeni("ornek");
  zelmun::ornek::Kaydet(*e);
  switch (d) {
    case Degisik::hic:
      break;
    case Degisik::yanit:
      e->Kayit("merhaba", [](sdk::Cagri& c) -> sdk::Sonuc {
        c.Gunlukle("merhaba islemi cagrildi");
        return nlohmann::json{{"ayar", c.Ayar}, {"mesaj", "selam"}, {"veri", c.Veri}};
      });
      break;
    case Degisik::parca:
      e->Kayit("parca", [](sdk::Cagri& c) -> sdk::Sonuc {
        const std::array<std::string, 3> parcalar = {R"({"sonuc":")", "dosyaX", R"("})"};
        for (std::int64_t n = 0; n < 3; ++n) {
          if (sdk::Sorun s = c.ParcaGonder("p1", n, 3, parcalar[static_cast<std::size_t>(n)])) return s;
        }
        return nlohmann::json{{"parcaId", "p1"}};
      });
      break;
    case Degisik::onayTuru:
      e->Kayit("onay", [](sdk::Cagri& c) -> sdk::Sonuc {
        auto [izin, s] = c.OnayIste("silme");
        if (s) return s;
        return nlohmann::json{{"izin", izin}};
      });
      break;
  }
  return e;
}

sdk::OynatmaSecenekleri stderrIle() {
  sdk::OynatmaSecenekleri s;
  s.Stderr = true;
  return s;
}

std::size_t say(const sdk::Oturum& o, const std::string& olay) {
  std::size_t n = 0;
  for (const auto& e : o.Olaylar) n += e.Olay == olay;
  return n;
}

TEST(OturumKaydi, HostLibraryRecordsEveryKindOfEvent) {
  const sdk::Oturum& o = kayit();
  EXPECT_EQ(o.Baslik.value("zelmun-oturum", 0), sdk::OturumSurumu);
  ASSERT_FALSE(o.Olaylar.empty());
  EXPECT_EQ(o.Olaylar.front().Olay, "basladi");
  EXPECT_EQ(o.Olaylar.back().Olay, "cikis");
  EXPECT_EQ(o.Olaylar.back().Ek.value("kod", -1), 0);
  // 1 handshake + 1 settings + 4 calls + 1 approval answer out; 5 replies + 3 chunks + 1 approval request in.
  std::size_t giden = 0, gelen = 0;
  for (const auto& e : o.Olaylar) {
    if (e.Olay == "cerceve") (e.Giden ? giden : gelen)++;
  }
  EXPECT_EQ(giden, 7u);
  EXPECT_EQ(gelen, 9u);
  EXPECT_EQ(say(o, "stderr"), 2u);
  EXPECT_EQ(say(o, "elsikis"), 1u);
  EXPECT_EQ(say(o, "ayar"), 1u);
  EXPECT_EQ(say(o, "onay"), 1u);
  std::int64_t onceki = 0;
  for (const auto& e : o.Olaylar) {
    EXPECT_GE(e.T, onceki) << "times are monotonic in file order";
    onceki = e.T;
  }
  for (const auto& e : o.Olaylar) {
    if (e.Olay == "onay") {
      EXPECT_EQ(e.Ek.value("tur", ""), "demo");
      EXPECT_EQ(e.Ek.value("cevap", ""), "evet");
    }
    if (e.Olay == "elsikis") {
      EXPECT_EQ(e.Ek.value("eklenti", ""), "ornek");
    }
  }
}

TEST(OturumOynat, SamePluginInProcessPasses) {
  const sdk::OynatmaSonucu r = sdk::Deneme::Oynat(ornek(Degisik::hic), kayit(), stderrIle());
  EXPECT_EQ(r.Metin(), "");
  // The host's frames went out exactly as recorded, the body that is not UTF-8 too.
  std::vector<std::string> a, b;
  for (const auto& e : kayit().Olaylar) {
    if (e.Olay == "cerceve" && e.Giden) a.push_back(e.Bayt);
  }
  for (const auto& e : r.Yeni.Olaylar) {
    if (e.Olay == "cerceve" && e.Giden) b.push_back(e.Bayt);
  }
  EXPECT_EQ(a, b);
  EXPECT_THAT(a, ::testing::Contains(HasSubstr(bozukUtf8)));
}

// A session recorded with eklenti-dene and kept as a fixture, the way a plugin's own
// tests keep theirs: a file written by an earlier build stays readable and passes.
TEST(OturumOynat, AGoldenSessionKeptBesideTheTests) {
  const std::string dosya = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/oturumlar/ornek.jsonl";
  auto [sonuc, err] = sdk::Deneme::Oynat(ornek(Degisik::hic), dosya);
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(sonuc.Metin(), "");
  EXPECT_THAT(sdk::Deneme::Oynat(ornek(Degisik::parca), dosya).Deger.Metin(), HasSubstr("parca akisi \"p1\""));
}

TEST(OturumOynat, PluginsThatDifferInOneThing) {
  struct Durum {
    Degisik d;
    std::string metin;
  };
  const Durum durumlar[] = {
      {Degisik::yanit,
       "cagri \"merhaba\" {\"a\":1}\n"
       "  tutanak:    {\"ayar\":\"{\\\"dil\\\":\\\"tr\\\"}\",\"mesaj\":\"merhaba\",\"veri\":\"{\\\"a\\\":1}\"}\n"
       "  yeni:       {\"ayar\":\"{\\\"dil\\\":\\\"tr\\\"}\",\"mesaj\":\"selam\",\"veri\":\"{\\\"a\\\":1}\"}\n"
       "  farkli yer: /mesaj\n"},
      {Degisik::parca,
       "parca akisi \"p1\"\n"
       "  tutanak:    {\"sonuc\":\"dosya\"}\n"
       "  yeni:       {\"sonuc\":\"dosyaX\"}\n"},
      {Degisik::onayTuru,
       "onay istegi 1\n"
       "  tutanak:    tur \"demo\", {\"tur\":\"demo\"}\n"
       "  yeni:       tur \"silme\", {\"tur\":\"silme\"}\n"
       "  farkli yer: /tur\n"},
  };
  for (const Durum& d : durumlar) {
    const sdk::OynatmaSonucu r = sdk::Deneme::Oynat(ornek(d.d), kayit());
    // The "yanit" variant differs in both its calls to "merhaba"; the first names it.
    ASSERT_FALSE(r.Farklar.empty());
    EXPECT_EQ(r.Farklar.front().Metin(), d.metin);
  }
}

TEST(OturumOynat, AnApprovalOfAnotherKindIsStillAnsweredAsRecorded) {
  const sdk::OynatmaSonucu r = sdk::Deneme::Oynat(ornek(Degisik::onayTuru), kayit());
  // Only the kind differs: the call got the recorded answer and the same reply.
  ASSERT_EQ(r.Farklar.size(), 1u) << r.Metin();
}

TEST(OturumOynat, IgnoredPathsAndStderr) {
  sdk::OynatmaSecenekleri s;
  s.Yoksay = {"/mesaj"};
  EXPECT_EQ(sdk::Deneme::Oynat(ornek(Degisik::yanit), kayit(), s).Metin(), "");
  s.Yoksay = {"/*"};
  EXPECT_EQ(sdk::Deneme::Oynat(ornek(Degisik::yanit), kayit(), s).Metin(), "");

  // A plugin that logs nothing differs only when stderr is compared.
  auto sessiz = [] {
    auto e = ornek(Degisik::hic);
    e->Kayit("merhaba", [](sdk::Cagri& c) -> sdk::Sonuc {
      return nlohmann::json{{"ayar", c.Ayar}, {"mesaj", "merhaba"}, {"veri", c.Veri}};
    });
    return e;
  };
  EXPECT_EQ(sdk::Deneme::Oynat(sessiz(), kayit()).Metin(), "");
  const auto r = sdk::Deneme::Oynat(sessiz(), kayit(), stderrIle());
  ASSERT_EQ(r.Farklar.size(), 2u) << r.Metin();
  EXPECT_EQ(r.Farklar[0].Metin(), "stderr satiri 1\n  tutanak:    merhaba islemi cagrildi\n  yeni:       (yok)\n");
}

// Replaces `eski` in the body of every frame of `o`, the header's length put right.
void govdeDegistir(sdk::Oturum& o, const std::string& eski, const std::string& yeni) {
  for (auto& e : o.Olaylar) {
    const auto b = e.Bayt.find("\r\n\r\n");
    if (e.Olay != "cerceve" || b == std::string::npos) continue;
    std::string govde = e.Bayt.substr(b + 4);
    if (const auto p = govde.find(eski); p != std::string::npos) {
      govde.replace(p, eski.size(), yeni);
      e.Bayt = sdk::test::cerceveMetni(govde);
    }
  }
}

// The new run edited by hand: what the protocol leaves free must not count.
TEST(OturumKarsilastir, ReplyOrderAndThePluginsIdsAreFree) {
  const sdk::Oturum& a = kayit();
  sdk::Oturum b = a;
  std::vector<std::size_t> yanitlar;
  for (std::size_t i = 0; i < b.Olaylar.size(); ++i) {
    const auto& e = b.Olaylar[i];
    if (e.Olay == "cerceve" && !e.Giden && e.Bayt.find("\"result\"") != std::string::npos &&
        e.Bayt.find("\"id\":1,") == std::string::npos) {
      yanitlar.push_back(i);
    }
  }
  ASSERT_GE(yanitlar.size(), 3u);
  std::swap(b.Olaylar[yanitlar[0]], b.Olaylar[yanitlar[2]]);
  // The plugin numbers its approval request 7 instead of 1, and the host answers 7.
  for (auto& e : b.Olaylar) {
    for (const char* eski : {R"({"jsonrpc":"2.0","id":1,"method":"onay.iste")", R"({"jsonrpc":"2.0","id":1,"result":{"izin")"}) {
      if (const auto p = e.Bayt.find(eski); p != std::string::npos) e.Bayt[p + 22] = '7';
    }
  }
  EXPECT_EQ(sdk::OturumKarsilastir(a, b).size(), 0u);

  // Member order counts, unless the recording leaves it free.
  sdk::Oturum c = a;
  govdeDegistir(c, R"({"parcaId":"p1"})", R"({ "parcaId" : "p\u0031" })");
  EXPECT_EQ(sdk::OturumKarsilastir(a, c).size(), 0u) << "white space and escapes are no difference";
  govdeDegistir(c, R"("mesaj":"merhaba","veri":"{\"a\":1}")", R"("veri":"{\"a\":1}","mesaj":"merhaba")");
  const auto f = sdk::OturumKarsilastir(a, c);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].Yollar, std::vector<std::string>{"(uye sirasi)"});
  sdk::Oturum serbest = a;
  serbest.Baslik["siraSerbest"] = {""};
  EXPECT_EQ(sdk::OturumKarsilastir(serbest, c).size(), 0u);
}

// A plugin's chunks and a file's end may hold anything: a member of another kind counts
// as missing, where nlohmann's conversions would throw or overflow.
TEST(OturumKarsilastir, MembersOfAnotherKindCountAsMissing) {
  const auto oturum = [](const std::string& parcaParams, const std::string& cikis) {
    sdk::OturumOlayi p;
    p.Olay = "cerceve";
    p.Bayt = sdk::test::cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca","params":)" + parcaParams + "}");
    auto [o, err] = sdk::OturumOku(sdk::OturumBasligi() + sdk::OturumSatiri(p) + R"({"t":2,"olay":"cikis",)" +
                                   cikis + "}\n");
    EXPECT_FALSE(err) << err.Error();
    return o;
  };
  const sdk::Oturum kayitli = oturum(R"({"id":"p1","sira":0,"toplam":1,"veri":"a"})", R"("kod":3,"sinyal":0)");
  const struct {
    std::string parca, cikis;
  } yeniler[] = {
      {R"({"id":"p1","sira":"0","toplam":1,"veri":"a"})", R"("kod":"3","sinyal":1e300)"},
      {R"({"id":7,"sira":0,"toplam":1.5,"veri":["a"]})", R"("kod":3.0,"sinyal":18446744073709551615)"},
      {R"({"id":"p1","sira":0,"toplam":-9223372036854775808,"veri":"a"})", R"("kod":null,"sinyal":{})"},
  };
  for (const auto& y : yeniler) {
    SCOPED_TRACE(y.parca + " " + y.cikis);
    const auto f = sdk::OturumKarsilastir(kayitli, oturum(y.parca, y.cikis));
    // The chunk joins no finished stream, so "p1" is missing its text.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ(f[f.size() - 2].Konu, "parca akisi \"p1\"");
    EXPECT_EQ(f[f.size() - 2].Tutanak, "a");
    EXPECT_EQ(f.back().Metin(),
              "eklentinin bitisi\n  tutanak:    3 durumuyla cikti\n  yeni:       -1 durumuyla cikti\n");
  }
}

TEST(OturumBicimi, BytesThatAreNotUtf8AndOddHeadersSurviveALine) {
  sdk::OturumOlayi o;
  o.T = 42;
  o.Olay = "cerceve";
  o.Giden = true;
  o.Bayt = "content-length:  " + std::to_string(bozukUtf8.size()) + "\nX: y\n\n" + bozukUtf8;
  sdk::OturumOlayi s;
  s.Olay = "stderr";
  s.Bayt = "\x1b[2J\xc3\n";
  const std::string metin = sdk::OturumBasligi() + sdk::OturumSatiri(o) + sdk::OturumSatiri(s);
  EXPECT_THAT(metin, HasSubstr(R"("baslik":"content-length:  10\nX: y\n\n","govde64":"eyJhIjoieP8ifQ==")"));
  EXPECT_THAT(metin, HasSubstr(R"("satir64":"G1sySsMK")"));
  auto [okunan, err] = sdk::OturumOku(metin);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_EQ(okunan.Olaylar.size(), 2u);
  EXPECT_EQ(okunan.Olaylar[0].T, 42);
  EXPECT_TRUE(okunan.Olaylar[0].Giden);
  EXPECT_EQ(okunan.Olaylar[0].Bayt, o.Bayt);
  EXPECT_EQ(okunan.Olaylar[1].Bayt, s.Bayt);
}

TEST(OturumBicimi, BadFilesAreRefusedWithTheLineAndTheReason) {
  const std::string bas = "{\"zelmun-oturum\":1}\n";
  const struct {
    std::string metin;
    std::string hata;
  } durumlar[] = {
      {"", "sdk: oturum: dosya bos"},
      {"{\"zelmun-oturum\":2}\n", "sdk: oturum: satir 1: bicim surumu 2 okunamaz; bu kitaplik 1 ile 1 arasini okur"},
      // Versions are named as the file spells them, past every integer type too.
      {"{\"zelmun-oturum\":9223372036854775808}\n", "sdk: oturum: satir 1: bicim surumu 9223372036854775808 okunamaz"},
      {"{\"zelmun-oturum\":18446744073709551615}\n", "sdk: oturum: satir 1: bicim surumu 18446744073709551615 okunamaz"},
      {"{\"zelmun-oturum\":18446744073709551616}\n", "sdk: oturum: satir 1: bicim surumu 18446744073709551616 okunamaz"},
      {"{\"zelmun-oturum\":-9223372036854775809}\n", "sdk: oturum: satir 1: bicim surumu -9223372036854775809 okunamaz"},
      {"{\"zelmun-oturum\":1" + std::string(400, '0') + "}\n",
       "sdk: oturum: satir 1: bicim surumu 1" + std::string(39, '0') + "... okunamaz"},
      {" { \"a\" : [{\"zelmun-oturum\":1}] , \"zelmun-oturum\" : 0 }\n", "sdk: oturum: satir 1: bicim surumu 0 okunamaz"},
      {"{\"zelmun-oturum\":1.0}\n", "sdk: oturum: satir 1: bir oturum dosyasinin ilk satiri degil"},
      {"{\"t\":0,\"olay\":\"stderr\",\"satir\":\"x\"}\n", "sdk: oturum: satir 1: bir oturum dosyasinin ilk satiri degil"},
      {bas + "\n{\"t\":1,\"olay\":\"cerceve\",\"yon\":\"giden\",\"govde\":\"{}\"\n", "sdk: oturum: satir 3: tek bir JSON nesnesi degil"},
      {bas + "{\"olay\":\"stderr\",\"satir\":\"x\"}\n", "sdk: oturum: satir 2: \"t\" bir tamsayi degil"},
      {bas + "{\"t\":1,\"olay\":\"cerceve\",\"yon\":\"yukari\",\"govde\":\"{}\"}\n", "sdk: oturum: satir 2: \"yon\""},
      {bas + "{\"t\":1,\"olay\":\"cerceve\",\"yon\":\"gelen\",\"govde64\":\"e30\"}\n", "sdk: oturum: satir 2: \"govde64\" gecerli bir base64"},
      {bas + "{\"t\":1,\"olay\":\"cerceve\",\"yon\":\"gelen\"}\n", "sdk: oturum: satir 2: cercevenin \"govde\" uyesi yok"},
  };
  for (const auto& d : durumlar) {
    auto [o, err] = sdk::OturumOku(d.metin);
    EXPECT_THAT(err.Error(), ::testing::StartsWith(d.hata)) << d.metin;
  }
  // A kind this library does not know is kept, not refused.
  auto [o, err] = sdk::OturumOku(bas + "{\"t\":1,\"olay\":\"yeni-bir-sey\",\"x\":[1]}\r\n");
  ASSERT_FALSE(err);
  EXPECT_EQ(o.Olaylar.at(0).Ek, (nlohmann::json{{"x", {1}}}));
}

// A line is held to `MaksOturumSatiri`, its CR left out, whether the text is in
// memory or read from a file a piece at a time.
TEST(OturumBicimi, LinesAreHeldToTheirLimit) {
  const std::string bas = "{\"zelmun-oturum\":1}\n";
  const std::string acilis = "{\"t\":1,\"olay\":\"stderr\",\"satir\":\"";
  const std::string tam = acilis + std::string(sdk::MaksOturumSatiri - acilis.size() - 2, 'x') + "\"}";
  ASSERT_EQ(tam.size(), sdk::MaksOturumSatiri);
  const std::string uzun = acilis + std::string(sdk::MaksOturumSatiri - acilis.size() - 1, 'x') + "\"}";
  const std::string yol = geciciDosya("sinir");
  const struct {
    std::string metin;
    bool kabul;
  } durumlar[] = {
      {bas + tam + "\r\n", true},
      {bas + uzun + "\n", false},
      {bas + uzun, false},
      {bas + uzun + "\r\n{\"t\":2,\"olay\":\"son\"}\n", false},
  };
  for (const auto& d : durumlar) {
    std::FILE* f = std::fopen(yol.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(d.metin.data(), 1, d.metin.size(), f), d.metin.size());
    std::fclose(f);
    for (const bool dosyadan : {false, true}) {
      auto [o, err] = dosyadan ? sdk::OturumDosyasiOku(yol) : sdk::OturumOku(d.metin);
      const std::string ne = std::string(dosyadan ? "file" : "text") + ", line of " +
                             std::to_string(d.metin.size() - bas.size()) + " bytes";
      if (d.kabul) {
        ASSERT_FALSE(err) << ne << ": " << err.Error();
        ASSERT_EQ(o.Olaylar.size(), 1u) << ne;
        EXPECT_EQ(o.Olaylar[0].Bayt.size(), tam.size() - acilis.size() - 2) << ne;
      } else {
        EXPECT_THAT(err.Error(), HasSubstr("sdk: oturum: satir 2: 32 MiB sinirini asiyor")) << ne;
      }
    }
  }
  std::remove(yol.c_str());
}

// A session writer's output kept in memory.
struct BellekCikti final : sdk::Cikti {
  std::string s;
  sdk::Sorun Yaz(std::string_view b) override {
    s += b;
    return {};
  }
};

TEST(OturumYazici, ALineNoReaderTakesEndsTheSession) {
  auto hedef = std::make_shared<BellekCikti>();
  {
    sdk::OturumYazici y(hedef);
    y.Stderr("bir\n");
    y.Stderr(std::string(sdk::MaksOturumSatiri, 'x'));
    y.Stderr("uc\n");
  }
  auto [o, err] = sdk::OturumOku(hedef->s);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_EQ(o.Olaylar.size(), 2u);
  EXPECT_EQ(o.Olaylar[0].Bayt, "bir\n");
  EXPECT_EQ(o.Olaylar[1].Olay, "kesildi");
}

TEST(OturumYazici, PastItsLimitOneLineSaysSoAndNothingMoreIsWritten) {
  auto hedef = std::make_shared<BellekCikti>();
  {
    sdk::OturumYazici y(hedef, {}, 100);
    y.Stderr("bir\n");
    y.Stderr(std::string(100, 'x'));
    y.Stderr("uc\n");
  }
  auto [o, err] = sdk::OturumOku(hedef->s);
  ASSERT_FALSE(err) << err.Error();
  ASSERT_EQ(o.Olaylar.size(), 2u) << hedef->s;
  EXPECT_EQ(o.Olaylar[0].Bayt, "bir\n");
  EXPECT_EQ(o.Olaylar[1].Olay, "kesildi");
}

}  // namespace
}  // namespace zelmun
