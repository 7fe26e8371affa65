// A plugin that misbehaves in the way its first argument names, for the tests of eklenti-dene.
//
//   hemen-cik      exits with status 3 before reading anything
//   bozuk-cerceve  reads the handshake and writes a frame whose length is not a number
//   yarim-cerceve  reads the handshake, writes half a frame and exits
//   cevapsiz       reads every frame and answers none; ends with its input
//   surum3         a plugin that says it speaks protocol 3
//   ol             answers the handshake; the first other request kills it (SIGKILL)
//   kapanmaz       answers like a plugin but does not end when its input does
//   karisik        "akis": chunks of "a" out of order, and "b" left unfinished
//   istek          "sor": asks the host "baska.istek", returns what came back
//
// Each answering mode replies to "zelmun/merhaba", "zelmun/ping" and any other request
// with a result, and writes one line on stderr per request.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "cerceve_ic.h"
#include "zelmun/sdk/cerceve.h"

namespace sdk = zelmun::sdk;

namespace {

sdk::FdGirdi girdi(0);
sdk::TamponluOkuyucu okuyucu(girdi);
sdk::FdCikti cikti(1);

bool oku(sdk::Mesaj& m) {
  auto [mesaj, err] = sdk::oku(okuyucu);
  if (err) return false;
  m = std::move(mesaj);
  return true;
}

void yaz(const sdk::Mesaj& m) {
  auto [c, err] = sdk::cerceve(m);
  if (!err) (void)cikti.Yaz(c.bayt());
}

void yanitla(const sdk::HamJSON& id, std::string sonuc) {
  sdk::Mesaj y;
  y.Id = id;
  y.Result = std::move(sonuc);
  yaz(y);
}

void parca(const char* id, int sira, int toplam, const char* veri) {
  sdk::Mesaj b;
  b.Method = "zelmun/parca";
  b.Params = std::string(R"({"id":")") + id + R"(","sira":)" + std::to_string(sira) + R"(,"toplam":)" +
             std::to_string(toplam) + R"(,"veri":")" + veri + R"("})";
  yaz(b);
}

void girdiBitene() {
  sdk::Mesaj m;
  while (oku(m)) {
  }
}

int cevapla(std::string_view kip) {
  sdk::Mesaj m;
  while (oku(m)) {
    if (m.Method.empty() || m.Id.empty()) continue;
    std::fprintf(stderr, "istek %s\n", m.Method.c_str());
    if (m.Method == "zelmun/merhaba") {
      yanitla(m.Id, kip == "surum3" ? R"({"eklenti":"eski","protokol":3})" : R"({"eklenti":"bozuk","protokol":2})");
    } else if (kip == "ol" && m.Method != "zelmun/ping") {
      ::kill(::getpid(), SIGKILL);
    } else if (kip == "karisik" && m.Method == "akis") {
      parca("a", 2, 3, "c");
      parca("b", 0, 2, "x");
      parca("a", 0, 3, "a");
      parca("a", 1, 3, "b");
      yanitla(m.Id, "{}");
    } else if (kip == "istek" && m.Method == "sor") {
      sdk::Mesaj s;
      s.Id = "77";
      s.Method = "baska.istek";
      yaz(s);
      sdk::Mesaj c;
      while (oku(c) && c.Id != "77") {
      }
      yanitla(m.Id, c.Error ? R"({"kod":)" + std::to_string(c.Error->Kod) + "}" : std::string("{}"));
    } else {
      yanitla(m.Id, "{}");
    }
  }
  if (kip == "kapanmaz") {
    for (;;) ::pause();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kip = argc > 1 ? argv[1] : "";
  if (kip == "hemen-cik") return 3;
  if (kip == "cevapsiz") {
    girdiBitene();
    return 0;
  }
  if (kip == "bozuk-cerceve" || kip == "yarim-cerceve") {
    sdk::Mesaj m;
    if (!oku(m)) return 0;
    if (kip == "bozuk-cerceve") {
      (void)cikti.Yaz("Content-Length: on iki\r\n\r\n{}");
      girdiBitene();
    } else {
      (void)cikti.Yaz("Content-Length: 66\r\n\r\n{\"jsonrpc\":\"2.0\",");
    }
    return 0;
  }
  if (kip == "surum3" || kip == "ol" || kip == "kapanmaz" || kip == "karisik" || kip == "istek") return cevapla(kip);
  std::fprintf(stderr, "bozuk: unknown mode\n");
  return 2;
}
