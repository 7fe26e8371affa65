// Throughput of the wire layer on the largest frames: reading one, escaping a long
// string, compacting a long raw member.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cerceve_ic.h"
#include "json.h"

namespace zelmun::sdk {
namespace {

constexpr std::size_t hedefBoy = static_cast<std::size_t>(MaksMesaj);

// Mostly plain text, a Turkish letter every 40 bytes or so and, now and then, a
// character the writer must escape (or, when `kacisli`, an escape already written).
std::string metinUret(std::size_t boy, bool kacisli) {
  static constexpr std::string_view kelimeler[] = {"eklenti ", "cerceve ", "govde ", "mesaj ",
                                                   "parca ",   "onay ",    "ayar ",  "islem "};
  std::string s;
  s.reserve(boy + 16);
  for (std::size_t i = 0; s.size() < boy; ++i) {
    s.append(kelimeler[i % 8]);
    if (i % 6 == 5) s.append("\xC5\x9F");  // U+015F
    if (i % 23 == 22) s.append(kacisli ? "\\n" : "\n");
    if (i % 37 == 36) s.append(kacisli ? "\\\"" : "<");
  }
  s.resize(boy);
  // Never end inside a multi-byte character or an escape.
  while (!s.empty() && (static_cast<unsigned char>(s.back()) >= 0x80 || s.back() == '\\')) s.pop_back();
  return s;
}

// A source over bytes that outlive it, without copying them first.
class GoruntuGirdi final : public Girdi {
 public:
  explicit GoruntuGirdi(std::string_view b) : b_(b) {}
  Sonuclu<std::size_t> Oku(std::span<char> tampon) override {
    const std::size_t n = std::min(tampon.size(), b_.size());
    std::memcpy(tampon.data(), b_.data(), n);
    b_.remove_prefix(n);
    return {n, {}};
  }

 private:
  std::string_view b_;
};

void BM_OkuBuyukCerceve(benchmark::State& st) {
  const std::string bas = R"({"jsonrpc":"2.0","id":17,"method":"yukle","params":")";
  const std::string govde = bas + metinUret(hedefBoy - bas.size() - 2, true) + "\"}";
  const std::string cerceve =
      "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + govde;
  for (auto _ : st) {
    GoruntuGirdi in(cerceve);
    TamponluOkuyucu r(in);
    auto [m, s] = oku(r);
    if (s || m.Params.size() != govde.size() - bas.size()) st.SkipWithError("okunamadi");
    benchmark::DoNotOptimize(m);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * cerceve.size()));
}
BENCHMARK(BM_OkuBuyukCerceve)->Unit(benchmark::kMillisecond);

void BM_DizgiYaz(benchmark::State& st) {
  const std::string s = metinUret(hedefBoy, false);
  std::string cikti;
  for (auto _ : st) {
    cikti.clear();
    json::dizgiYaz(cikti, s);
    benchmark::DoNotOptimize(cikti.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * s.size()));
}
BENCHMARK(BM_DizgiYaz)->Unit(benchmark::kMillisecond);

// A pretty-printed array of records, as a handler might hand over its result.
std::string hamUret(std::size_t boy) {
  std::string s = "[\n";
  for (int i = 0; s.size() < boy - 400; ++i) {
    if (i) s.append(",\n");
    s.append("  {\n    \"ad\": \"");
    s.append(metinUret(60 + static_cast<std::size_t>(i % 5) * 30, true));
    s.append("\",\n    \"sira\": ");
    s.append(std::to_string(i * 7919));
    s.append(",\n    \"oran\": -1.25e3,\n    \"etiketler\": [ \"a<b\", \"c&d\", true, null ],\n");
    s.append("    \"ic\": { \"bos\": {}, \"dizi\": [] }\n  }");
  }
  s.append("\n]\n");
  return s;
}

// Arg 0: pretty-printed records; 1: one long string, as a large text result.
void BM_HamYaz(benchmark::State& st) {
  const std::string ham = st.range(0) == 0 ? hamUret(hedefBoy) : "\"" + metinUret(hedefBoy - 2, true) + "\"";
  std::string cikti;
  for (auto _ : st) {
    cikti.clear();
    if (json::hamYaz(cikti, ham)) st.SkipWithError("gecersiz");
    benchmark::DoNotOptimize(cikti.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * ham.size()));
}
BENCHMARK(BM_HamYaz)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmun::sdk

BENCHMARK_MAIN();
