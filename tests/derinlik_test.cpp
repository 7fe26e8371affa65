// Deeply nested values in a plugin whose threads have stacks of 1 MiB: what a
// handler is given it can copy and return, what it builds too deep is refused,
// and the raw params pass unchanged at any depth the reader accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "yardimci.h"
#include "zelmun/konak/konak.h"
#include "zelmun/sdk/json.h"

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;

constexpr auto uzun = 30s;

std::string diziler(std::size_t k) { return std::string(k, '[') + std::string(k, ']'); }

std::string nesneler(std::size_t k) {
  std::string t;
  for (std::size_t i = 0; i < k; ++i) t += R"({"a":)";
  return t + "1" + std::string(k, '}');
}

std::string istek(int id, std::string_view metot, std::string_view params) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(metot) +
         R"(","params":)" + std::string(params) + "}";
}

std::string sonuc(int id, std::string_view s) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + std::string(s) + "}";
}

std::string hata(int id, std::string_view m) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"error":{"code":-32000,"message":")" +
         std::string(m) + R"("}})";
}

TEST(Derinlik, ValuesHandedToAHandlerSurviveAOneMiBStack) {
  Secenekler s;
  s.Komut = {ZELMUN_DERIN};
  s.CerceveKuyrugu = true;
  s.HamBayt = true;
  auto [k, err] = Konak::Baslat(std::move(s));
  ASSERT_FALSE(err) << err.Error();

  const auto n = static_cast<std::size_t>(sdk::MaksDegerDerinlik);
  const std::string derinHata = "sdk: params okunamadi: " + sdk::ErrJsonDerinlik.Error();
  struct Durum {
    std::string metot;
    std::string params;
    std::string yanit;  // the reply's body, with id 0 for the case's own
  };
  const Durum durumlar[] = {
      {"kopya", diziler(n), sonuc(0, diziler(n))},
      {"kopya", nesneler(n), sonuc(0, nesneler(n))},
      {"kopya", diziler(n + 1), hata(0, derinHata)},
      {"kopya", diziler(9998), hata(0, derinHata)},
      {"ham", diziler(9998), sonuc(0, diziler(9998))},
      {"derin", "null", hata(0, "sonuc kodlanamadi")},
  };
  int id = 0;
  for (const Durum& d : durumlar) {
    ++id;
    SCOPED_TRACE(d.metot + " " + std::to_string(d.params.size()) + " bytes");
    ASSERT_FALSE(k->GovdeGonder(istek(id, d.metot, d.params)));
    auto [g, gerr] = k->SonrakiCerceve(uzun);
    ASSERT_FALSE(gerr) << gerr.Error();
    std::string beklenen = d.yanit;
    beklenen.replace(beklenen.find(R"("id":0)"), 6, R"("id":)" + std::to_string(id));
    EXPECT_EQ(g.Bayt, sdk::test::cerceveMetni(beklenen));
  }
  ASSERT_FALSE(k->GirdiyiKapat());
  EXPECT_EQ(k->Bekle(uzun).Deger, (Cikis{0, 0}));
}

}  // namespace
}  // namespace zelmun::konak
