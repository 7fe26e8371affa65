// Params and settings read as values: the handler's typed view of the raw text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "eklenti_ic.h"

namespace zelmun::sdk::okuma_test {

// Outside an unnamed namespace: the to_json the macro also defines is unused here.
struct Istek {
  std::string ad;
  int adet = 1;
};
ZELMUN_TIP_VARSAYILANLI(Istek, ad, adet)

// A type without a default constructor, filled through its own serializer.
struct Kimlik {
  explicit Kimlik(std::int64_t n) : no(n) {}
  std::int64_t no;
};

}  // namespace zelmun::sdk::okuma_test

template <>
struct nlohmann::adl_serializer<zelmun::sdk::okuma_test::Kimlik> {
  static zelmun::sdk::okuma_test::Kimlik from_json(const nlohmann::json& j) {
    return zelmun::sdk::okuma_test::Kimlik(j.at("no").get<std::int64_t>());
  }
};

namespace zelmun::sdk {
namespace {

using okuma_test::Istek;
using okuma_test::Kimlik;

class VeriOkuma : public ::testing::Test {
 protected:
  std::shared_ptr<Eklenti> e = Yeni("ornek");
  Cagri c = EklentiIc::cagri(*e);
};

TEST_F(VeriOkuma, ParamsAndSettingsReadAsTheCallersTypes) {
  c.Veri = R"({"ad":"d\u00fcnya","adet":3})";
  c.Ayar = R"({"ad":"ayar"})";
  auto [istek, err] = c.VeriOku<Istek>();
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(istek.ad, "d\xC3\xBCnya");
  EXPECT_EQ(istek.adet, 3);
  auto [ayar, err2] = c.AyarOku<Istek>();
  ASSERT_FALSE(err2) << err2.Error();
  EXPECT_EQ(ayar.ad, "ayar");
  EXPECT_EQ(ayar.adet, 1);  // absent members keep their defaults

  auto [j, err3] = c.VeriOku();
  ASSERT_FALSE(err3);
  EXPECT_EQ(j, (nlohmann::json{{"ad", "d\xC3\xBCnya"}, {"adet", 3}}));
}

TEST_F(VeriOkuma, TextTheReaderAcceptsIsNotRejectedByAStricterParser) {
  c.Veri = R"({"ad":"a\ud800","adet":2})";
  auto [istek, err] = c.VeriOku<Istek>();
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(istek.ad, "a\xEF\xBF\xBD");
}

TEST_F(VeriOkuma, AbsentParamsReadAsNull) {
  auto [j, err] = c.VeriOku();
  ASSERT_FALSE(err);
  EXPECT_TRUE(j.is_null());
  auto [a, err2] = c.AyarOku();
  ASSERT_FALSE(err2);
  EXPECT_TRUE(a.is_null());
  // A struct whose members have defaults is built from them; a scalar is no object.
  auto [istek, err3] = c.VeriOku<Istek>();
  ASSERT_FALSE(err3) << err3.Error();
  EXPECT_EQ(istek.adet, 1);
  EXPECT_EQ(c.AyarOku<int>().Sorun.Error(), "sdk: ayar okunamadi: ayar: beklenen tamsayi, gelen null");
}

// Outside a strict reading the macros convert exactly as nlohmann's own do.
TEST(VeriOkumaDisinda, TheMacrosKeepNlohmannsOwnConversions) {
  const auto istek = nlohmann::json{{"ad", "a"}, {"adet", 2.7}}.get<Istek>();
  EXPECT_EQ(istek.adet, 2);
  EXPECT_THROW((void)nlohmann::json(nullptr).get<Istek>(), nlohmann::json::type_error);
}

TEST_F(VeriOkuma, ShapesThatDoNotFitSayWhatWasWrong) {
  struct Durum {
    HamJSON veri;
    std::string beklenen;
  };
  const Durum durumlar[] = {
      {R"({"ad":5})", "sdk: params okunamadi: params.ad: beklenen dizgi, gelen 5"},
      {"[1]", "sdk: params okunamadi: params: beklenen nesne, gelen [1]"},
      {"7", "sdk: params okunamadi: params: beklenen nesne, gelen 7"},
      {"1e999", "sdk: params okunamadi: sdk: json: sayi double sinirlarini asiyor"},
  };
  for (const Durum& d : durumlar) {
    c.Veri = d.veri;
    auto [istek, err] = c.VeriOku<Istek>();
    EXPECT_EQ(err.Error(), d.beklenen) << d.veri;
  }
  c.Ayar = "true";
  EXPECT_EQ(c.AyarOku<std::string>().Sorun.Error(),
            "sdk: ayar okunamadi: ayar: beklenen dizgi, gelen true");
}

// A float would take a larger number as infinity, which no reply can carry back.
TEST_F(VeriOkuma, AFloatTakesOnlyTheNumbersItCanHold) {
  const std::string p = "sdk: params okunamadi: params: beklenen -3.40282e+38 ile 3.40282e+38 arasinda sayi, gelen ";
  const struct {
    HamJSON veri;
    std::string hata;  // "" when it reads
  } durumlar[] = {
      {"3.4e38", ""},
      {"-3.4e38", ""},
      {"1e-50", ""},  // too small to tell from zero: that is rounding, not a number it cannot hold
      {"1e39", p + "1e+39"},
      {"-1e39", p + "-1e+39"},
      {"340282366920938463463374607431768211456", p + "3.402823669209385e+38"},
  };
  for (const auto& d : durumlar) {
    c.Veri = d.veri;
    EXPECT_EQ(c.VeriOku<float>().Sorun.Error(), d.hata) << d.veri;
  }
  c.Veri = "1e300";
  auto [d, err] = c.VeriOku<double>();
  ASSERT_FALSE(err) << err.Error();
  EXPECT_EQ(d, 1e300);
}

TEST_F(VeriOkuma, TypesWithoutADefaultConstructorComeInAnOptional) {
  c.Veri = R"({"no":7})";
  auto [k, err] = c.VeriOku<Kimlik>();
  ASSERT_FALSE(err);
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(k->no, 7);
  c.Veri = "{}";
  auto [yok, err2] = c.VeriOku<Kimlik>();
  EXPECT_FALSE(yok.has_value());
  // Its own conversion's error, at the place it was given, without nlohmann's tag.
  EXPECT_EQ(err2.Error(), "sdk: params okunamadi: params: key 'no' not found");
}

// What the host sees when a handler returns the reading error as it is.
TEST(VeriOkumaUctan, AReadingErrorReachesTheHostAsTheHandlersError) {
  auto e = Yeni("ornek");
  e->Kayit("al", [](Cagri& c) -> Sonuc {
    auto [istek, err] = c.VeriOku<Istek>();
    if (err) return err;
    return nlohmann::json{{"ad", istek.ad}};
  });
  const auto cerceve = [](std::string_view g) { return "Content-Length: " + std::to_string(g.size()) + "\r\n\r\n" + std::string(g); };
  BellekGirdi in(cerceve(R"({"jsonrpc":"2.0","id":1,"method":"al","params":{"ad":[]}})"));
  struct Toplayici final : Cikti {
    std::string metin;
    Sorun Yaz(std::string_view b) override {
      metin.append(b);
      return {};
    }
  } out;
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  EXPECT_EQ(out.metin, cerceve(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":)"
                               R"("sdk: params okunamadi: params.ad: beklenen dizgi, gelen []"}})"));
}

}  // namespace
}  // namespace zelmun::sdk
