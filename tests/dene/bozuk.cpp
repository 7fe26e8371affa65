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
//   okumaz         answers the handshake, then reads nothing more
//   onay-sel       to any call, asks for 5000 approvals at once and reads nothing more
//   parca-sel      to any call, a finished stream "tam", bad chunks of "s0", then 20000
//                  streams opened and never finished; then the reply
//   kacis          control characters in its name, its stderr, a notification, an
//                  approval and another one's details, a stream id and an error
//                  message; the call fails
//   vekil          a lone surrogate in its name; to any call a chunk with a lone
//                  surrogate and a byte that is not UTF-8
//   baslik-sel     answers the handshake, then writes header lines without end
//   stderr-sel     200000 bytes on stderr without a line feed before each answer
//
// Each answering mode replies to "zelmun/merhaba", "zelmun/ping" and any other request
// with a result, and writes one line on stderr per request. The modes that stop
// reading first shrink their input pipe to one page, so that a host's write fills it
// at once.
#include <fcntl.h>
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

// `id` and `veri` are written into the JSON text as they are, escapes and all.
void parca(std::string_view id, int sira, int toplam, std::string_view veri) {
  sdk::Mesaj b;
  b.Method = "zelmun/parca";
  b.Params = std::string(R"({"id":")").append(id) + R"(","sira":)" + std::to_string(sira) + R"(,"toplam":)" +
             std::to_string(toplam) + R"(,"veri":")" + std::string(veri) + R"("})";
  yaz(b);
}

void girdiBitene() {
  sdk::Mesaj m;
  while (oku(m)) {
  }
}

// Reads nothing more, until killed.
[[noreturn]] void dur() {
  for (;;) ::pause();
}

void kucukBoru() { (void)::fcntl(0, F_SETPIPE_SZ, 4096); }

// Header lines, and never the blank line that would end them.
[[noreturn]] void baslikSeli() {
  std::string satirlar;
  for (int i = 0; i < 4096; ++i) satirlar += "X-Dolgu: abc\r\n";
  for (;;) {
    if (cikti.Yaz(satirlar)) ::_exit(0);
  }
}

std::string tanitim(std::string_view kip) {
  if (kip == "surum3") return R"({"eklenti":"eski","protokol":3})";
  if (kip == "kacis") return R"({"eklenti":"k\u001b]0;baslik\u0007\u001b[2J","protokol":2})";
  if (kip == "vekil") return R"({"eklenti":"v\ud800","protokol":2})";
  return R"({"eklenti":"bozuk","protokol":2})";
}

int cevapla(std::string_view kip) {
  if (kip == "okumaz" || kip == "onay-sel") kucukBoru();
  sdk::Mesaj m;
  while (oku(m)) {
    if (m.Method.empty() || m.Id.empty()) continue;
    if (kip == "stderr-sel") {
      const std::string uzun(200000, 'e');
      std::fputs(uzun.c_str(), stderr);
    }
    std::fprintf(stderr, "istek %s\n", m.Method.c_str());
    if (m.Method == "zelmun/merhaba") {
      yanitla(m.Id, tanitim(kip));
      if (kip == "okumaz") dur();
      if (kip == "baslik-sel") baslikSeli();
    } else if (kip == "onay-sel") {
      for (int i = 0; i < 5000; ++i) {
        sdk::Mesaj s;
        s.Id = std::to_string(1000 + i);
        s.Method = "onay.iste";
        s.Params = R"({"tur":"sel"})";
        yaz(s);
      }
      dur();
    } else if (kip == "parca-sel") {
      parca("tam", 1, 2, "b");
      parca("tam", 0, 2, "a");
      parca("s0", 0, 2, "x");
      parca("s0", 0, 2, "tekrar");
      parca("s0", 5, 2, "disarida");
      parca("s0", 1, 3, "baska toplam");
      for (int i = 0; i < 20000; ++i) parca("y" + std::to_string(i), 0, 2, "y");
      yanitla(m.Id, "{}");
    } else if (kip == "kacis") {
      std::fputs("satir \x1b[31mkirmizi\x1b[0m \xc2\x9b \xff a\rb\n", stderr);
      std::fflush(stderr);
      sdk::Mesaj b;
      b.Method = "bildirim\x1b[H";
      b.Params = "{\"a\":\"\xc2\x9b\"}";
      yaz(b);
      sdk::Mesaj o;
      o.Id = "500";
      o.Method = "onay.iste";
      o.Params = R"({"tur":"t\u001b[2J"})";
      yaz(o);
      sdk::Mesaj c;  // the answer, so that the host has shown the question
      while (oku(c) && c.Id != "500") {
      }
      o.Id = "501";  // the same with details
      o.Params = R"({"tur":"d","ayrinti":{"yol":"a\u001b[2J\u009b","boyut":3}})";
      yaz(o);
      while (oku(c) && c.Id != "501") {
      }
      parca("c\\u001b", 0, 1, "v\\u001b[1m");
      sdk::Mesaj h;
      h.Id = m.Id;
      h.Error = std::make_shared<sdk::Hata>(-32000, "kotu\x1b[2J\nsahte satir");
      yaz(h);
    } else if (kip == "vekil") {
      parca("s", 0, 1, "a\\ud800b\xff" "c");
      yanitla(m.Id, "{}");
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
  for (const std::string_view k : {"surum3", "ol", "kapanmaz", "karisik", "istek", "okumaz", "onay-sel", "parca-sel",
                                   "kacis", "vekil", "baslik-sel", "stderr-sel"}) {
    if (kip == k) return cevapla(kip);
  }
  std::fprintf(stderr, "bozuk: unknown mode\n");
  return 2;
}
