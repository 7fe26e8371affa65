// Cost of one request through the reader loop, over a pipe pair: the built-in ping,
// a registered handler that does nothing, and a bare loop that only reads a frame
// and writes a canned reply (the floor that dispatch adds to).
//
// The argument is the number of requests written before their replies are read:
// 1 gives the round trip of a lone request, 64 the cost per request when the pipe
// is kept busy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "cerceve_ic.h"
#include "zelmun/sdk/sdk.h"

namespace {

namespace sdk = zelmun::sdk;

std::string cerceveMetni(std::string_view govde) {
  return "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n" + std::string(govde);
}

void hepsiniYaz(int fd, std::string_view b) {
  while (!b.empty()) {
    const ssize_t n = ::write(fd, b.data(), b.size());
    if (n <= 0) std::abort();
    b.remove_prefix(static_cast<std::size_t>(n));
  }
}

void hepsiniOku(int fd, std::string& b) {
  std::size_t alinan = 0;
  while (alinan < b.size()) {
    const ssize_t n = ::read(fd, b.data() + alinan, b.size() - alinan);
    if (n <= 0) std::abort();
    alinan += static_cast<std::size_t>(n);
  }
}

// Two pipes and a thread that serves the far ends until the near input end closes.
class Tezgah {
 public:
  using Sunucu = std::function<void(sdk::Girdi&, sdk::Cikti&)>;
  explicit Tezgah(Sunucu sunucu) {
    if (::pipe2(girdi_, O_CLOEXEC) != 0 || ::pipe2(cikti_, O_CLOEXEC) != 0) std::abort();
    is_ = std::thread([this, sunucu = std::move(sunucu)] {
      sdk::FdGirdi in(girdi_[0]);
      sdk::FdCikti out(cikti_[1]);
      sunucu(in, out);
    });
  }
  ~Tezgah() {
    ::close(girdi_[1]);
    is_.join();
    ::close(girdi_[0]);
    ::close(cikti_[0]);
    ::close(cikti_[1]);
  }
  Tezgah(const Tezgah&) = delete;
  Tezgah& operator=(const Tezgah&) = delete;

  int yaz() const { return girdi_[1]; }
  int oku() const { return cikti_[0]; }

 private:
  int girdi_[2] = {-1, -1};
  int cikti_[2] = {-1, -1};
  std::thread is_;
};

void tur(benchmark::State& st, Tezgah::Sunucu sunucu, std::string_view istek, std::string_view yanit) {
  const auto parti = static_cast<std::size_t>(st.range(0));
  std::string istekler;
  for (std::size_t i = 0; i < parti; ++i) istekler += cerceveMetni(istek);
  std::string yanitlar(parti * cerceveMetni(yanit).size(), '\0');

  Tezgah t(std::move(sunucu));
  for (auto _ : st) {
    hepsiniYaz(t.yaz(), istekler);
    hepsiniOku(t.oku(), yanitlar);
  }
  if (yanitlar.substr(yanitlar.size() - yanit.size()) != yanit) st.SkipWithError("unexpected reply");
  const auto n = static_cast<double>(st.iterations()) * static_cast<double>(parti);
  st.SetItemsProcessed(static_cast<std::int64_t>(n));
  st.counters["istek_basina"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void eklentiIle(benchmark::State& st, const std::shared_ptr<sdk::Eklenti>& e, std::string_view istek,
                std::string_view yanit) {
  tur(st, [e](sdk::Girdi& in, sdk::Cikti& out) { (void)e->Calistir(in, out); }, istek, yanit);
}

void BM_Ping(benchmark::State& st) {
  eklentiIle(st, sdk::Yeni("olcum"), R"({"jsonrpc":"2.0","id":1,"method":"zelmun/ping"})",
             R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

void BM_BosIsleyici(benchmark::State& st) {
  auto e = sdk::Yeni("olcum");
  e->Kayit("bos", [](sdk::Cagri&) -> sdk::Sonuc { return {}; });
  eklentiIle(st, e, R"({"jsonrpc":"2.0","id":1,"method":"bos"})", R"({"jsonrpc":"2.0","id":1,"result":null})");
}

// Reads each frame and writes the same reply as a ping would get, framed the same
// way, with no plugin object in between.
void BM_Taban(benchmark::State& st) {
  tur(
      st,
      [](sdk::Girdi& in, sdk::Cikti& out) {
        sdk::TamponluOkuyucu r(in);
        for (;;) {
          auto [m, s] = sdk::oku(r);
          if (s) return;
          sdk::Mesaj y;
          y.Id = std::move(m.Id);
          y.Result = "{}";
          auto [c, cs] = sdk::cerceve(y);
          if (cs || out.Yaz(c.bayt())) std::abort();
        }
      },
      R"({"jsonrpc":"2.0","id":1,"method":"zelmun/ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

BENCHMARK(BM_Taban)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_Ping)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_BosIsleyici)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
