// A long mixed run through the example plugin: every reply, chunk, approval request
// and log line checked as it arrives, with up to 64 requests in flight.
//
// The message mix is drawn from a seeded generator, so a failing mix can be replayed
// with ZELMUN_STRES_TOHUM=<seed>; the interleaving of the plugin's threads is not
// reproducible, which is the point of the run. ZELMUN_STRES_MESAJ sets the number of
// messages (for a longer campaign).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "yardimci.h"
#include "zelmun/konak/konak.h"

// Under a sanitizer both this program and the plugin run about ten times slower
// (100000 messages took 47 s with AddressSanitizer and 34 s with ThreadSanitizer on
// two busy cores), and the whole suite runs under both; half the messages still
// give thousands of rounds of every kind, the log budget included.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELMUN_STRES_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELMUN_STRES_SANITIZER 1
#endif
#endif

namespace zelmun::konak {
namespace {

using namespace std::chrono_literals;
using Saat = std::chrono::steady_clock;
using sdk::test::cerceveMetni;

#ifdef ZELMUN_STRES_SANITIZER
constexpr std::uint64_t varsayilanMesaj = 50000;
#else
constexpr std::uint64_t varsayilanMesaj = 100000;
#endif
constexpr std::uint64_t varsayilanTohum = 20240611;
constexpr std::size_t enCokYolda = 64;  // requests with an id sent and not yet answered
constexpr std::uint64_t havuz = 4;      // the plugin's worker slots
// No wait in a healthy run comes near this; it only bounds a broken one.
constexpr auto uzun = 10s;

constexpr std::string_view merhabaSatiri = "merhaba islemi cagrildi\n";
constexpr std::string_view butceNotu = "sdk: gunluk butcesi asildi, sonraki satirlar yazilmayacak\n";
constexpr std::size_t gunlukButcesi = 65536;
constexpr std::size_t butceSatiri = gunlukButcesi / merhabaSatiri.size();  // 2730 lines fit

std::uint64_t ortamSayisi(const char* ad, std::uint64_t varsayilan) {
  const char* v = std::getenv(ad);
  if (v == nullptr || *v == '\0') return varsayilan;
  return std::strtoull(v, nullptr, 10);
}

// A text as the plugin writes it inside a JSON string; the texts of this run are
// ASCII, so the escapes of control bytes and of "<", ">", "&" are all there is.
std::string jsonDizesi(std::string_view s) {
  std::string o = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\b': o += "\\b"; break;
      case '\t': o += "\\t"; break;
      case '\n': o += "\\n"; break;
      case '\f': o += "\\f"; break;
      case '\r': o += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '&') {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          o += b;
        } else {
          o += c;
        }
    }
  }
  return o + "\"";
}

// What the host sends. The first group carries an id and gets exactly one reply;
// the rest get none.
enum class Tur {
  Ping,
  ElSikisma,
  Merhaba,
  MerhabaParamsiz,
  Parca,
  Onay,
  Bilinmeyen,
  BildirimMerhaba,
  BildirimParca,
  BildirimOnay,
  BildirimBilinmeyen,
  BildirimYerlesik,
  Ayar,
  SahipsizYanit,
};

struct Agirlik {
  Tur tur;
  unsigned pay;
};
// Shares out of the sum; an "onay" without an id waits for quiet (see `onayBildir`),
// so it stays rare.
constexpr Agirlik karisim[] = {
    {Tur::Ping, 110},          {Tur::ElSikisma, 30},           {Tur::Merhaba, 170},
    {Tur::MerhabaParamsiz, 60}, {Tur::Parca, 150},             {Tur::Onay, 120},
    {Tur::Bilinmeyen, 80},     {Tur::BildirimMerhaba, 40},     {Tur::BildirimParca, 40},
    {Tur::BildirimOnay, 10},   {Tur::BildirimBilinmeyen, 40},  {Tur::BildirimYerlesik, 30},
    {Tur::Ayar, 25},           {Tur::SahipsizYanit, 20},
};

// Method names that are neither built in nor registered: case and spaces matter, and
// the plugin's own method names mean nothing coming from the host.
constexpr const char* bilinmeyenler[] = {
    "yok",       "Merhaba",  "PARCA",    "zelmun/Ping", "zelmun/MERHABA", "zelmun/bilinmeyen",
    "onay.iste", "merhaba ", "zelmun/parca",
};

// The three chunks of "parca", byte for byte.
const std::string parcaCerceveleri[3] = {
    cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":0,"toplam":3,"veri":"{\"sonuc\":\""}})"),
    cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":1,"toplam":3,"veri":"dosya"}})"),
    cerceveMetni(R"({"jsonrpc":"2.0","method":"zelmun/parca","params":{"id":"p1","sira":2,"toplam":3,"veri":"\"}"}})"),
};

std::string yanitCercevesi(const std::string& id, std::string_view sonuc) {
  return cerceveMetni(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + std::string(sonuc) + "}");
}
std::string hataCercevesi(const std::string& id, std::int64_t kod, std::string_view mesaj) {
  return cerceveMetni(R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(kod) +
                      R"(,"message":)" + jsonDizesi(mesaj) + "}}");
}

struct Beklenti {
  Tur tur;
  std::string veri;          // "merhaba": the params text sent
  std::size_t ayarAlt = 0;   // "merhaba": the last settings push sent before it
};

// Everything the sender, the checker of the plugin's frames and the approver share.
struct Ortak {
  std::mutex mu;
  std::condition_variable cv;  // a reply was checked, an approval answered, or a failure

  // --- Failures, from any thread; the first few are kept for the report.
  std::mutex hataMu;
  std::vector<std::string> hatalar;  // guarded by hataMu
  std::uint64_t hataSayisi = 0;      // guarded by hataMu
  std::atomic<bool> bozuk{false};

  void hata(std::string s) {
    {
      std::lock_guard lk(hataMu);
      if (hatalar.size() < 20) hatalar.push_back(std::move(s));
      ++hataSayisi;
    }
    bozuk = true;
    cv.notify_all();  // a waiting sender gives up
  }

  // --- Requests and what their replies must be.
  std::unordered_map<std::string, Beklenti> beklenen;  // guarded by mu; by id text
  // Every settings text pushed so far, in order; [0] is the empty text of no push.
  std::vector<std::string> ayarlar{""};  // guarded by mu
  std::uint64_t tamAyar = 0;             // guarded by mu; merhaba replies whose settings had one possible value
  std::uint64_t parcaGonderilen = 0;     // guarded by mu; "parca" sent, with an id or not
  std::uint64_t onayGonderilen = 0;      // guarded by mu; "onay" sent, with an id or not
  std::uint64_t onayYolda = 0;           // guarded by mu; "onay" with an id not yet answered

  // --- Chunks, in the order of the plugin's output; guarded by mu.
  std::uint64_t sira[3] = {0, 0, 0};  // chunks seen with sira 0, 1, 2
  std::uint64_t parcaYaniti = 0;      // replies to "parca"
  std::uint64_t icIce = 0;            // most chunk streams seen open at once
  std::size_t enCokYoldaGorulen = 0;  // most requests seen in flight at once

  // --- Approvals; guarded by mu.
  std::set<std::int64_t> onayIdleri;  // ids of the plugin's "onay.iste" requests
  std::uint64_t evetVerilen = 0, hayirVerilen = 0, hataVerilen = 0;
  std::uint64_t evetGelen = 0, hayirGelen = 0, hataGelen = 0;
  std::set<std::string> bekleyenHatalar;  // messages of error answers not yet seen in a reply
  std::uint64_t cevaplanan = 0;           // approvals answered
  // An "onay" sent as a notification is alone: its approval request is the next one
  // the approver takes, and that answer goes into no pool above.
  bool bildirimOnayi = false;
  std::uint64_t bildirimCevabi = 0;

  // --- The plugin's output.
  std::uint64_t cerceveler = 0;  // guarded by mu; frames checked
  std::uint64_t bayt = 0;        // guarded by mu; their bytes, headers included
};

// Checks one frame of the plugin in output order. The rules per kind:
//
// Replies: the id must be one sent and not yet answered, and the whole frame must be
// the one that request calls for. A "merhaba" reply echoes the settings its handler
// copied when a worker took it up; that is some push between the last one sent
// before the request and the last one sent before its reply was checked, so the
// frame must equal the reply for one of those.
//
// Chunks: they carry no request id, and with several "parca" running their chunks
// interleave, so single chunks cannot be matched to their operation. The output is
// right exactly when it can be split into streams "chunk 0, chunk 1, chunk 2, then
// the reply (none for a notification)". Since all streams are alike, such a split
// exists if and only if in every prefix of the output
//     n0 >= n1 >= n2 >= r      (n_k chunks with sira k, r replies to "parca"),
// and at the end n0 = n1 = n2 = the number of "parca" sent and r = those with an id.
// Besides, a stream holds a worker slot from its first chunk to its last, so
// n0 - n2 never exceeds the four slots.
//
// Approval requests: byte for byte, each with a fresh id; at the end the ids are
// exactly 1..n. The reply of "onay" does not say which approval request it came
// from, so the answers are checked as a multiset: each error answer carries a
// message of its own, and an error reply must carry one that was given and not yet
// seen; a true or false reply must never outnumber the answers of its kind given so
// far; and at the end the replies of each kind equal the answers. That is exact
// because an "onay" without an id, whose answer has no reply, is only sent alone
// (see `Ortak::bildirimOnayi`), so its answer is kept out of the count.
void cerceveDenetle(Ortak& o, const std::string& bayt) {
  // Failures go to `o.hata`, which stops the run, rather than to the test directly.
  const sdk::test::Ayrim a = sdk::test::cerceveleriAyir(bayt);
  if (!a.sorun.empty() || a.govdeler.size() != 1) {
    return o.hata("not one frame as the library writes it (" + a.sorun + "): " + bayt.substr(0, 200));
  }
  const nlohmann::json j = nlohmann::json::parse(a.govdeler[0], nullptr, false);
  if (j.is_discarded() || !j.is_object()) return o.hata("frame body is not a JSON object: " + bayt.substr(0, 200));

  std::lock_guard lk(o.mu);
  ++o.cerceveler;
  o.bayt += bayt.size();

  if (j.contains("method")) {
    const std::string metot = j["method"].is_string() ? j["method"].get<std::string>() : "";
    if (metot == "zelmun/parca") {
      const auto p = std::find(std::begin(parcaCerceveleri), std::end(parcaCerceveleri), bayt);
      if (p == std::end(parcaCerceveleri)) return o.hata("unexpected chunk: " + bayt);
      const auto k = static_cast<std::size_t>(p - std::begin(parcaCerceveleri));
      ++o.sira[k];
      if (o.sira[0] > o.parcaGonderilen || o.sira[1] > o.sira[0] || o.sira[2] > o.sira[1] ||
          o.sira[0] - o.sira[2] > havuz) {
        return o.hata("chunk " + std::to_string(k) + " out of order: counts " + std::to_string(o.sira[0]) + "/" +
                      std::to_string(o.sira[1]) + "/" + std::to_string(o.sira[2]) + ", parca sent " +
                      std::to_string(o.parcaGonderilen));
      }
      o.icIce = std::max(o.icIce, o.sira[0] - o.sira[2]);
      return;
    }
    if (metot == "onay.iste" && j.contains("id") && j["id"].is_number_integer()) {
      const auto id = j["id"].get<std::int64_t>();
      if (bayt != cerceveMetni(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                               R"(,"method":"onay.iste","params":{"tur":"demo"}})")) {
        return o.hata("unexpected approval request: " + bayt);
      }
      if (id <= 0 || !o.onayIdleri.insert(id).second) return o.hata("approval request id reused: " + bayt);
      if (o.onayIdleri.size() > o.onayGonderilen) return o.hata("more approval requests than onay sent");
      return;
    }
    return o.hata("unexpected request or notification: " + bayt);
  }

  if (!j.contains("id")) return o.hata("frame with neither method nor id: " + bayt);
  const std::string id = j["id"].dump();
  const auto it = o.beklenen.find(id);
  if (it == o.beklenen.end()) return o.hata("reply to no request, or a second reply: " + bayt);
  const Beklenti b = std::move(it->second);
  o.beklenen.erase(it);
  o.cv.notify_all();

  switch (b.tur) {
    case Tur::Ping:
      if (bayt != yanitCercevesi(id, "{}")) o.hata("ping reply: " + bayt);
      return;
    case Tur::ElSikisma:
      if (bayt != yanitCercevesi(id, R"({"eklenti":"ornek","protokol":2})")) o.hata("handshake reply: " + bayt);
      return;
    case Tur::Bilinmeyen:
      if (bayt != hataCercevesi(id, -32601, "islem desteklenmiyor")) o.hata("unknown method reply: " + bayt);
      return;
    case Tur::Merhaba:
    case Tur::MerhabaParamsiz: {
      const std::size_t ust = o.ayarlar.size() - 1;
      bool bulundu = false;
      for (std::size_t i = b.ayarAlt; i <= ust && !bulundu; ++i) {
        bulundu = bayt == yanitCercevesi(id, R"({"ayar":)" + jsonDizesi(o.ayarlar[i]) +
                                                 R"(,"mesaj":"merhaba","veri":)" + jsonDizesi(b.veri) + "}");
      }
      if (!bulundu) {
        return o.hata("merhaba reply for params " + b.veri + " and settings pushed " + std::to_string(b.ayarAlt) +
                      ".." + std::to_string(ust) + ": " + bayt);
      }
      o.tamAyar += b.ayarAlt == ust;
      return;
    }
    case Tur::Parca:
      ++o.parcaYaniti;
      if (bayt != yanitCercevesi(id, R"({"parcaId":"p1"})")) return o.hata("parca reply: " + bayt);
      if (o.parcaYaniti > o.sira[2]) return o.hata("parca reply before its third chunk: " + bayt);
      return;
    case Tur::Onay:
      --o.onayYolda;
      if (bayt == yanitCercevesi(id, R"({"izin":true})")) {
        if (++o.evetGelen > o.evetVerilen) o.hata("more true approvals than answered true: " + bayt);
      } else if (bayt == yanitCercevesi(id, R"({"izin":false})")) {
        if (++o.hayirGelen > o.hayirVerilen) o.hata("more false approvals than answered false: " + bayt);
      } else {
        std::string mesaj;
        if (j.contains("error") && j["error"].is_object() && j["error"].contains("message") &&
            j["error"]["message"].is_string()) {
          mesaj = j["error"]["message"].get<std::string>();
        }
        if (bayt != hataCercevesi(id, -32000, mesaj) || o.bekleyenHatalar.erase(mesaj) != 1) {
          return o.hata("onay reply matching no answer given: " + bayt);
        }
        ++o.hataGelen;
      }
      return;
    default:
      return o.hata("reply to a message that wants none: " + bayt);
  }
}

// Answers the plugin's approval requests from its own thread, in random order: it
// lets a few gather (up to the four that can wait at once) before it picks one, but
// never waits long for them, since every request it holds holds a worker slot.
class Onaylayici {
 public:
  Onaylayici(Ortak& o, std::uint64_t tohum) : o_(o), rng_(tohum) {}
  ~Onaylayici() { durdur(); }

  std::uint64_t sirasiz = 0;  // answers given before an older request's; read after `durdur`

  void baslat(Konak* k) {
    k_ = k;
    is_ = std::thread([this] { dongu(); });
  }
  /// The reader thread's callback: hand the request over, never wait.
  void geldi(const sdk::Mesaj& m) {
    if (m.Method != "onay.iste") return o_.hata("plugin request other than onay.iste: " + m.Method);
    {
      std::lock_guard lk(mu_);
      sira_.push_back(m.Id);
    }
    cv_.notify_all();
  }
  void durdur() {
    {
      std::lock_guard lk(mu_);
      dur_ = true;
    }
    cv_.notify_all();
    if (is_.joinable()) is_.join();
  }

 private:
  void dongu() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return dur_ || !sira_.empty(); });
      if (sira_.empty()) return;
      const std::size_t hedef = 1 + rng_() % havuz;
      cv_.wait_for(lk, 200us, [&] { return dur_ || sira_.size() >= hedef; });
      const std::size_t i = rng_() % sira_.size();
      sirasiz += i != 0;
      const std::string id = std::move(sira_[i]);
      sira_.erase(sira_.begin() + static_cast<std::ptrdiff_t>(i));
      lk.unlock();
      cevapla(id);
      lk.lock();
    }
  }

  void gonder(const std::string& g) {
    // Once the run has failed, the input may already be closed.
    if (sdk::Sorun s = k_->GovdeGonder(g); s && !o_.bozuk) o_.hata("sending an approval answer: " + s.Error());
  }

  void cevapla(const std::string& id) {
    // An answer whose id is the same digits as a string is no answer to it: it must
    // be dropped, and an error reply "rpc 1: yem" would show that it was not.
    if (rng_() % 32 == 0) gonder(R"({"jsonrpc":"2.0","id":")" + id + R"(","error":{"code":1,"message":"yem"}})");

    const std::uint64_t n = sayac_++;
    std::string cevap;
    const unsigned tur = rng_() % 10;
    {
      std::lock_guard lk(o_.mu);  // recorded before it is sent, so before its reply can come
      ++o_.cevaplanan;
      if (o_.bildirimOnayi) {
        o_.bildirimOnayi = false;
        ++o_.bildirimCevabi;
        cevap = tur < 5 ? R"("result":{"izin":true})" : R"("error":{"code":4,"message":"bildirim"})";
      } else if (tur < 4) {
        static constexpr const char* evetler[] = {R"({"izin":true})", R"({"not":"ek","izin": true})"};
        cevap = R"("result":)" + std::string(evetler[n % 2]);
        ++o_.evetVerilen;
      } else if (tur < 7) {
        static constexpr const char* hayirlar[] = {R"({"izin":false})", "{}", "null", R"({"izin":null})"};
        cevap = R"("result":)" + std::string(hayirlar[n % 4]);
        ++o_.hayirVerilen;
      } else {
        // The error wins over a result given beside it.
        const std::int64_t kod = -1000 - static_cast<std::int64_t>(n % 5000);
        const std::string mesaj = "red " + std::to_string(n);
        cevap = (n % 3 == 0 ? R"("result":{"izin":true},)" : "") + std::string(R"("error":{"code":)") +
                std::to_string(kod) + R"(,"message":")" + mesaj + R"("})";
        o_.bekleyenHatalar.insert("rpc " + std::to_string(kod) + ": " + mesaj);
        ++o_.hataVerilen;
      }
    }
    o_.cv.notify_all();
    gonder(R"({"jsonrpc":"2.0","id":)" + id + "," + cevap + "}");
    // The first answer counts; a second one is dropped.
    if (rng_() % 32 == 0) gonder(R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":2,"message":"ikinci"}})");
  }

  Ortak& o_;
  Konak* k_ = nullptr;
  std::mt19937_64 rng_;  // only the approver thread
  std::uint64_t sayac_ = 0;  // only the approver thread
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> sira_;  // guarded by mu_; ids of requests not yet answered
  bool dur_ = false;              // guarded by mu_
  std::thread is_;
};

// The host's side of the run: draws the messages and sends them.
class Gonderici {
 public:
  Gonderici(Ortak& o, Konak& k, std::uint64_t tohum) : o_(o), k_(k), rng_(tohum) {}

  std::uint64_t merhabalar = 0;     // "merhaba" sent, with an id or not: each logs a line
  std::uint64_t parcaIdli = 0;      // "parca" with an id
  std::uint64_t onayBildirim = 0;   // "onay" without an id: its approval answer has no reply

  void gonder(std::uint64_t sayi) {
    unsigned toplam = 0;
    for (const Agirlik& a : karisim) toplam += a.pay;
    for (std::uint64_t i = 0; i < sayi && !o_.bozuk; ++i) {
      unsigned r = static_cast<unsigned>(rng_() % toplam);
      std::size_t t = 0;
      while (r >= karisim[t].pay) r -= karisim[t++].pay;
      birMesaj(karisim[t].tur);
    }
  }

  /// Waits until `kosul` holds under `o.mu`, at most `uzun`; gives up soon after the
  /// run has failed (a failure may be noted with `mu` held, so its wake-up can be
  /// missed: the wait looks again every 100 ms).
  template <class F>
  bool bekle(const char* ne, F kosul) {
    const auto son = Saat::now() + uzun;
    std::unique_lock lk(o_.mu);
    while (!o_.bozuk && !kosul()) {
      if (Saat::now() >= son) {
        lk.unlock();
        o_.hata(std::string("timed out waiting for ") + ne);
        return false;
      }
      o_.cv.wait_for(lk, 100ms);
    }
    return !o_.bozuk;
  }

 private:
  // A body with the members in one of a few orders and spacings; "jsonrpc" is never
  // examined, so it is sometimes left out.
  std::string govdeYaz(const std::string& id, const std::string& metot, const std::optional<std::string>& params) {
    std::vector<std::string> uyeler;
    if (rng_() % 16 != 0) uyeler.push_back(R"("jsonrpc":"2.0")");
    if (!id.empty()) uyeler.push_back(rng_() % 4 == 0 ? "\"id\": " + id + " " : "\"id\":" + id);
    uyeler.push_back("\"method\":\"" + metot + "\"");
    if (params) uyeler.push_back(rng_() % 4 == 0 ? "\"params\" : " + *params + "\n" : "\"params\":" + *params);
    if (rng_() % 4 == 0) std::rotate(uyeler.begin(), uyeler.begin() + 1, uyeler.end());
    std::string g = "{";
    for (std::size_t i = 0; i < uyeler.size(); ++i) g += (i ? "," : "") + uyeler[i];
    return g + "}";
  }

  // A fresh id: mostly a number, sometimes negative, sometimes a string.
  std::string yeniId() {
    const std::string n = std::to_string(++sonId_);
    switch (rng_() % 8) {
      case 0: return "-" + n;
      case 1: return "\"s-" + n + "\"";
      default: return n;
    }
  }

  // Params of "merhaba": raw texts with inner white space, escapes and "<", "&", ">",
  // all of which come back verbatim inside "veri".
  std::string merhabaParams() {
    const std::string n = std::to_string(sonId_);
    switch (rng_() % 8) {
      case 0: return R"({"n":)" + n + "}";
      case 1: return R"({"n": )" + n + R"(, "s": "a<b & c>d"})";
      case 2: return "[" + n + R"(, "t\"q", null, true])";
      case 3: return "\"dize " + n + "\"";
      case 4: return n;
      case 5: return "null";
      case 6: return "{\n\t\"yol\": \"c:\\\\dir\\\\" + n + "\",\n\t\"bos\": {}\n}";
      default: return R"({"ic":{"dizi":[1, 2, {"k":"v"}]}, "n":)" + n + "}";
    }
  }

  // Registers what the reply must be, then sends; waits for room first.
  void iste(Tur tur, const std::string& metot, const std::optional<std::string>& params) {
    const std::string id = yeniId();
    if (!bekle("room for another request", [&] { return o_.beklenen.size() < enCokYolda; })) return;
    {
      std::lock_guard lk(o_.mu);
      o_.beklenen.emplace(id, Beklenti{tur, params.value_or(""), o_.ayarlar.size() - 1});
      o_.enCokYoldaGorulen = std::max(o_.enCokYoldaGorulen, o_.beklenen.size());
      if (tur == Tur::Parca) ++o_.parcaGonderilen;
      if (tur == Tur::Onay) {
        ++o_.onayGonderilen;
        ++o_.onayYolda;
      }
    }
    yolla(govdeYaz(id, metot, params));
  }
  void bildir(const std::string& metot, const std::optional<std::string>& params = std::nullopt) {
    yolla(govdeYaz("", metot, params));
  }
  void say(std::uint64_t& sayac) {
    std::lock_guard lk(o_.mu);
    ++sayac;
  }
  void yolla(const std::string& g) {
    if (sdk::Sorun s = k_.GovdeGonder(g)) o_.hata("sending: " + s.Error());
  }

  void birMesaj(Tur tur) {
    switch (tur) {
      case Tur::Ping:
        return iste(tur, "zelmun/ping", rng_() % 8 == 0 ? std::optional<std::string>("[1]") : std::nullopt);
      case Tur::ElSikisma:
        return iste(tur, "zelmun/merhaba", std::nullopt);
      case Tur::Merhaba:
        ++merhabalar;
        return iste(tur, "merhaba", merhabaParams());
      case Tur::MerhabaParamsiz:
        ++merhabalar;
        return iste(tur, "merhaba", std::nullopt);
      case Tur::Parca:
        ++parcaIdli;
        return iste(tur, "parca", rng_() % 8 == 0 ? std::optional<std::string>("{}") : std::nullopt);
      case Tur::Onay:
        return iste(tur, "onay", std::nullopt);
      case Tur::Bilinmeyen:
        return iste(tur, bilinmeyenler[rng_() % std::size(bilinmeyenler)], std::nullopt);
      case Tur::BildirimMerhaba:
        ++merhabalar;
        return bildir("merhaba", merhabaParams());
      case Tur::BildirimParca:
        say(o_.parcaGonderilen);
        return bildir("parca");
      case Tur::BildirimOnay:
        return onayBildir();
      case Tur::BildirimBilinmeyen:
        return bildir(bilinmeyenler[rng_() % std::size(bilinmeyenler)]);
      case Tur::BildirimYerlesik:
        return bildir(rng_() % 2 ? "zelmun/ping" : "zelmun/merhaba");
      case Tur::Ayar:
        return ayarGonder();
      case Tur::SahipsizYanit: {
        // Responses to nothing the plugin asked: its own ids stay far below these.
        const std::string n = std::to_string(++sonId_);
        return yolla(rng_() % 2 ? R"({"jsonrpc":"2.0","id":)" + n + R"(000000000,"result":{"izin":true}})"
                                : R"({"jsonrpc":"2.0","id":"x)" + n + R"(","error":{"code":3,"message":"yok"}})");
      }
    }
  }

  // An "onay" without an id, sent when no other approval is under way and followed by
  // a wait for its answer, so the approver knows which answer has no reply.
  void onayBildir() {
    if (!bekle("approvals to settle", [&] { return o_.onayYolda == 0 && o_.cevaplanan == o_.onayGonderilen; })) {
      return;
    }
    {
      std::lock_guard lk(o_.mu);
      ++o_.onayGonderilen;
      o_.bildirimOnayi = true;
    }
    ++onayBildirim;
    bildir("onay");
    (void)bekle("the answer to an onay notification", [&] { return o_.cevaplanan == o_.onayGonderilen; });
  }

  // A settings push. A third of them wait until nothing is in flight, so the replies
  // right after have exactly one possible "ayar"; the rest land among the requests.
  void ayarGonder() {
    if (rng_() % 3 == 0 && !bekle("a quiet moment", [&] { return o_.beklenen.empty(); })) return;
    const std::string n = std::to_string(++sonId_);
    std::optional<std::string> params;
    switch (rng_() % 5) {
      case 0: params = R"({"surum":)" + n + "}"; break;
      case 1: params = R"({"tema": "koyu", "surum": )" + n + "}"; break;
      case 2: params = "[" + n + R"(, "a<b"])"; break;
      case 3: params = "null"; break;
      default: break;  // no params: the settings become empty
    }
    {
      std::lock_guard lk(o_.mu);
      o_.ayarlar.push_back(params.value_or(""));
    }
    // A push is never answered, even with an id; a reply to it would be a reply to
    // no request.
    yolla(govdeYaz(rng_() % 4 == 0 ? "\"ayar-" + n + "\"" : "", "zelmun/ayar", params));
  }

  Ortak& o_;
  Konak& k_;
  std::mt19937_64 rng_;
  std::int64_t sonId_ = 0;
};

TEST(OrnekStres, MixedTrafficKeepsEveryReplyChunkOrderAndTheLogBudget) {
  const std::uint64_t tohum = ortamSayisi("ZELMUN_STRES_TOHUM", varsayilanTohum);
  const std::uint64_t sayi = ortamSayisi("ZELMUN_STRES_MESAJ", varsayilanMesaj);
  std::printf("stress: seed %llu (ZELMUN_STRES_TOHUM), %llu messages (ZELMUN_STRES_MESAJ)\n",
              static_cast<unsigned long long>(tohum), static_cast<unsigned long long>(sayi));
  RecordProperty("tohum", std::to_string(tohum));

  Ortak o;
  Onaylayici onaylayici(o, tohum + 1);
  Secenekler s;
  s.Komut = {ZELMUN_ORNEK};
  s.CerceveKuyrugu = true;  // drained at once by the checker below
  s.HamBayt = true;
  s.Istek = [&onaylayici](const sdk::Mesaj& m) { onaylayici.geldi(m); };
  auto baslat = Konak::Baslat(std::move(s));
  ASSERT_FALSE(baslat.Sorun) << baslat.Sorun.Error();
  std::unique_ptr<Konak> k = std::move(baslat.Deger);

  const auto basla = Saat::now();
  onaylayici.baslat(k.get());

  // The checker reads until the plugin's output ends, and keeps how it ended; once
  // the process is gone, ten quiet polls mean the reader has lost the end.
  std::atomic<bool> bitiyor{false};    // the input is being closed: the output may end
  std::atomic<bool> surecBitti{false};
  sdk::Sorun okumaSonu;
  std::thread denetci([&] {
    int bosTur = 0;
    for (;;) {
      auto [g, e] = k->SonrakiCerceve(1s);
      if (e == ErrZamanAsimi && !(surecBitti && ++bosTur > 10)) continue;
      if (e) {
        okumaSonu = e;
        if (!bitiyor) o.hata("the plugin's output ended early: " + e.Error());
        return;
      }
      cerceveDenetle(o, g.Bayt);
    }
  });

  Gonderici gonderici(o, *k, tohum);
  gonderici.gonder(sayi);

  // Every approval answered and every request replied to; only then may the input
  // end, or a late approval would wait out its whole deadline.
  gonderici.bekle("every approval answered", [&] { return o.cevaplanan == o.onayGonderilen; });
  gonderici.bekle("every reply", [&] { return o.beklenen.empty(); });
  bitiyor = true;
  EXPECT_FALSE(k->GirdiyiKapat());
  // A run that has failed may leave an approval waiting out its deadline, so its
  // plugin gets two seconds and is then killed; its failures are reported below.
  const bool bozukBitti = o.bozuk;
  auto [cikis, cikisSorunu] = k->Bekle(bozukBitti ? 2s : 20s);
  if (cikisSorunu) {
    (void)k->Oldur();
    (void)k->Bekle(uzun);
  }
  surecBitti = true;
  if (!bozukBitti) {
    EXPECT_EQ(cikis, (Cikis{0, 0})) << cikisSorunu.Error();
  }
  onaylayici.durdur();
  denetci.join();
  const double sure = std::chrono::duration<double>(Saat::now() - basla).count();

  std::vector<std::string> satirlar;
  std::size_t stderrBayt = 0;
  for (;;) {
    auto [satir, e] = k->StderrSatiri(uzun);
    if (e) {
      EXPECT_EQ(e, sdk::ErrGirdiSonu) << e.Error();
      break;
    }
    stderrBayt += satir.size();
    satirlar.push_back(std::move(satir));
  }

  std::lock_guard lk(o.mu);
  std::printf("stress: %llu messages and %llu approval answers in %.2f s; %llu frames (%llu bytes) back; "
              "%llu parca, %llu onay, %llu merhaba (%llu with one possible settings text), %zu settings pushes; "
              "at most %zu requests in flight, %llu chunk streams open, %llu approvals answered out of order\n",
              static_cast<unsigned long long>(sayi), static_cast<unsigned long long>(o.cevaplanan), sure,
              static_cast<unsigned long long>(o.cerceveler), static_cast<unsigned long long>(o.bayt),
              static_cast<unsigned long long>(o.parcaGonderilen), static_cast<unsigned long long>(o.onayGonderilen),
              static_cast<unsigned long long>(gonderici.merhabalar), static_cast<unsigned long long>(o.tamAyar),
              o.ayarlar.size() - 1, o.enCokYoldaGorulen, static_cast<unsigned long long>(o.icIce),
              static_cast<unsigned long long>(onaylayici.sirasiz));
  EXPECT_LE(stderrBayt, gunlukButcesi + butceNotu.size());
  {
    std::lock_guard hl(o.hataMu);
    std::string ozet;
    for (const std::string& h : o.hatalar) ozet += "\n  " + h;
    // A run that broke off leaves its tallies short; the failures say why.
    ASSERT_EQ(o.hataSayisi, 0u) << "seed " << tohum << ", first failures:" << ozet;
  }
  EXPECT_EQ(okumaSonu, sdk::ErrGirdiSonu) << okumaSonu.Error();
  EXPECT_TRUE(o.beklenen.empty()) << o.beklenen.size() << " requests without a reply";
  EXPECT_EQ(o.bayt, k->AlinanBayt()) << "bytes on the output outside every frame";

  // Every chunk stream complete, and a reply for each "parca" with an id.
  EXPECT_EQ(o.sira[0], o.parcaGonderilen);
  EXPECT_EQ(o.sira[1], o.parcaGonderilen);
  EXPECT_EQ(o.sira[2], o.parcaGonderilen);
  EXPECT_EQ(o.parcaYaniti, gonderici.parcaIdli);

  // One approval request per "onay", ids 1..n; the replies of each kind are exactly
  // the answers of that kind, apart from those to "onay" notifications.
  EXPECT_EQ(o.onayIdleri.size(), o.onayGonderilen);
  if (!o.onayIdleri.empty()) {
    EXPECT_EQ(*o.onayIdleri.begin(), 1);
    EXPECT_EQ(*o.onayIdleri.rbegin(), static_cast<std::int64_t>(o.onayIdleri.size()));
  }
  EXPECT_EQ(o.cevaplanan, o.evetVerilen + o.hayirVerilen + o.hataVerilen + o.bildirimCevabi);
  EXPECT_EQ(o.bildirimCevabi, gonderici.onayBildirim);
  EXPECT_EQ(o.evetGelen, o.evetVerilen);
  EXPECT_EQ(o.hayirGelen, o.hayirVerilen);
  EXPECT_EQ(o.hataGelen, o.hataVerilen);
  if (sayi >= 10000) {  // a run this long has had every kind of outcome
    EXPECT_GT(o.evetGelen, 0u);
    EXPECT_GT(o.hayirGelen, 0u);
    EXPECT_GT(o.hataGelen, 0u);
    EXPECT_GT(o.bildirimCevabi, 0u);
    EXPECT_GT(o.tamAyar, 0u) << "no merhaba reply was checked against a single settings text";
    EXPECT_TRUE(gonderici.merhabalar > butceSatiri) << "the log budget was never reached";
  }

  // Standard error: one line per "merhaba" while the budget lasts, then the notice.
  const std::size_t yazilan = std::min<std::uint64_t>(gonderici.merhabalar, butceSatiri);
  const bool asildi = gonderici.merhabalar > butceSatiri;
  EXPECT_EQ(satirlar.size(), yazilan + (asildi ? 1 : 0));
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    ASSERT_EQ(satirlar[i], i < yazilan ? merhabaSatiri : butceNotu) << "stderr line " << i;
  }
}

}  // namespace
}  // namespace zelmun::konak
