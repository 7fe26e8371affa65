// Typed reading as a host sees it: a real plugin process reads params and settings
// as structs, and either sends back what it read or the error that names the
// member at fault.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "zelmun/konak/konak.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
constexpr auto uzun = 10s;

// What came back: the raw result, or "hata: " and the error's message.
std::string cevap(Konak& k, const std::string& islem, const sdk::HamJSON& params) {
  auto [m, err] = k.Cagir(islem, params, uzun);
  if (err) return "cagri: " + err.Error();
  if (m.Error) return "hata: " + m.Error->Mesaj;
  return m.Result;
}

class TipliOkuma : public ::testing::Test {
 protected:
  void SetUp() override {
    Secenekler s;
    s.Komut = {ZELMUN_TIPLI};
    auto [k, err] = Konak::Baslat(std::move(s));
    ASSERT_FALSE(err) << err.Error();
    k_ = std::move(k);
  }
  std::unique_ptr<Konak> k_;
};

constexpr const char* varsayilan =
    R"({"acik":false,"ad":"adsiz","adet":1,"liste":[],"oran":0.5,"secim":null,"sinir":10})";

struct Durum {
  const char* islem;
  std::string params;  // "" for none
  std::string beklenen;
};

TEST_F(TipliOkuma, EachValueIsReadAsItsMembersTypeOrNamedAsTheFault) {
  const std::string p = "hata: sdk: params okunamadi: ";
  const Durum durumlar[] = {
      // What fits is read as it is; a missing member keeps its default.
      {"yeni", R"({"ad":"x","adet":-2,"sinir":4294967295,"oran":3,"acik":true,"liste":[{"ad":"a","no":null}],"secim":9})",
       R"({"acik":true,"ad":"x","adet":-2,"liste":[{"ad":"a","no":null}],"oran":3,"secim":9,"sinir":4294967295})"},
      {"yeni", R"({"adet":7,"fazla":[1]})",
       R"({"acik":false,"ad":"adsiz","adet":7,"liste":[],"oran":0.5,"secim":null,"sinir":10})"},
      // Absent, null and empty params: every default.
      {"yeni", "", varsayilan},
      {"yeni", "null", varsayilan},
      {"yeni", "{}", varsayilan},
      // No coercion.
      {"yeni", R"({"adet":2.7})", p + "params.adet: beklenen tamsayi, gelen 2.7"},
      {"yeni", R"({"adet":true})", p + "params.adet: beklenen tamsayi, gelen true"},
      {"yeni", R"({"adet":1e10})", p + "params.adet: beklenen tamsayi, gelen 10000000000.0"},
      {"yeni", R"({"adet":2147483648})", p + "params.adet: beklenen -2147483648 ile 2147483647 arasinda tamsayi, gelen 2147483648"},
      {"yeni", R"({"sinir":-1})", p + "params.sinir: beklenen 0 ile 4294967295 arasinda tamsayi, gelen -1"},
      {"yeni", R"({"adet":"3"})", p + R"(params.adet: beklenen tamsayi, gelen "3")"},
      {"yeni", R"({"adet":null})", varsayilan},  // null takes the default, as a missing member does
      {"yeni", R"({"oran":"0.5"})", p + R"(params.oran: beklenen sayi, gelen "0.5")"},
      {"yeni", R"({"acik":1})", p + "params.acik: beklenen true ya da false, gelen 1"},
      {"yeni", R"({"ad":5})", p + "params.ad: beklenen dizgi, gelen 5"},
      {"yeni", R"({"secim":1.5})", p + "params.secim: beklenen tamsayi, gelen 1.5"},
      {"yeni", R"([1])", p + "params: beklenen nesne, gelen [1]"},
      {"yeni", R"("x")", p + R"(params: beklenen nesne, gelen "x")"},
      // Nested members and array elements have their whole path.
      {"yeni", R"({"liste":[{"ad":"a","no":1},{"ad":"b","no":2},{"ad":5,"no":3}]})",
       p + "params.liste[2].ad: beklenen dizgi, gelen 5"},
      {"yeni", R"({"liste":[{"ad":"a","no":0.5}]})", p + "params.liste[0].no: beklenen tamsayi, gelen 0.5"},
      {"yeni", R"({"liste":[{"ad":"a"}]})", p + "params.liste[0].no: yok"},
      {"yeni", R"({"liste":{}})", p + "params.liste: beklenen dizi, gelen {}"},
      {"yeni", R"({"ad":[")" + std::string(100, 'u') + R"("]})", p + R"(params.ad: beklenen dizgi, gelen ["uuuu)"},
      // Required members: missing ones are named, null params and settings too.
      {"kesin", R"({"oge":{"ad":"a","no":1},"sayac":{"x":255},"kume":[3,1,3]})",
       R"({"kume":[1,3],"oge":{"ad":"a","no":1},"sayac":{"x":255}})"},
      {"kesin", R"({"oge":{"ad":"a"},"sayac":{},"kume":[]})", p + "params.oge.no: yok"},
      {"kesin", "", p + "params.oge: yok"},
      {"kesin", "null", p + "params.oge: yok"},
      {"kesin", R"({"oge":{"ad":"a","no":1},"sayac":{"x":256},"kume":[]})",
       p + "params.sayac.x: beklenen 0 ile 255 arasinda tamsayi, gelen 256"},
      {"kesin", R"({"oge":{"ad":"a","no":1},"sayac":{},"kume":[1,2.0]})", p + "params.kume[1]: beklenen tamsayi, gelen 2.0"},
      {"kesin", R"({"oge":null,"sayac":{},"kume":[]})", p + "params.oge: beklenen nesne, gelen null"},
      // "kesin" refuses members it does not describe; its "oge", which says nothing of
      // the kind, passes over them.
      {"kesin", R"({"oge":{"ad":"a","no":1},"sayac":{},"kume":[],"fazla":1})", p + "params.fazla: beklenmeyen uye"},
      {"kesin", R"({"oge":{"ad":"a","no":1,"x":0},"sayac":{},"kume":[]})", R"({"kume":[],"oge":{"ad":"a","no":1},"sayac":{}})"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(std::string(d.islem) + " " + d.params);
    const std::string c = cevap(*k_, d.islem, d.params);
    if (d.beklenen.ends_with("[\"uuuu")) {
      // A value too long to show whole is cut short.
      EXPECT_TRUE(c.starts_with(d.beklenen)) << c;
      EXPECT_TRUE(c.ends_with("...")) << c;
      EXPECT_LT(c.size(), d.beklenen.size() + 50) << c;
    } else {
      EXPECT_EQ(c, d.beklenen);
    }
  }
}

TEST_F(TipliOkuma, SettingsAreReadByTheSameRulesUnderTheirOwnName) {
  EXPECT_EQ(cevap(*k_, "ayar", ""), R"({"kip":"yavas","sinir":3})");  // none pushed yet
  const Durum durumlar[] = {
      {"ayar", "null", R"({"kip":"yavas","sinir":3})"},
      {"ayar", "", R"({"kip":"yavas","sinir":3})"},  // cleared
      {"ayar", R"({"kip":"hizli"})", R"({"kip":"hizli","sinir":3})"},
      {"ayar", R"({"sinir":-1})", "hata: sdk: ayar okunamadi: ayar.sinir: beklenen 0 ile 255 arasinda tamsayi, gelen -1"},
      {"ayar", R"({"kip":false})", "hata: sdk: ayar okunamadi: ayar.kip: beklenen dizgi, gelen false"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.params);
    ASSERT_FALSE(k_->AyarGonder(d.params, uzun));
    EXPECT_EQ(cevap(*k_, d.islem, ""), d.beklenen);
  }
}

}  // namespace
}  // namespace zelmun::konak
