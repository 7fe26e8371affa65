// Replies: one frame per request with an id, carrying "result" or "error".
#include <cstring>
#include <optional>

#include "eklenti_ic.h"
#include "json.h"

namespace zelmun::sdk {
namespace {

// The longest buffer a frame's body fits in: the room for its header, then the body.
constexpr std::size_t tamponSiniri = HazirCerceve::baslikYeri + static_cast<std::size_t>(MaksMesaj);

// False when the error's text cannot fit in a frame, found out as soon as it is
// certain.
bool hataEkle(std::string& t, const Hata& h) {
  t += R"(,"error":{"code":)";
  t += std::to_string(h.Kod);
  t += R"(,"message":)";
  if (!json::dizgiYaz(t, h.Mesaj, tamponSiniri - 2)) return false;
  t += "}}";
  return true;
}

// A buffer cut back from a failed result of megabytes holds them until the frame is
// written: given back first.
void kisalt(std::string& t, std::size_t boy) {
  t.resize(boy);
  if (t.capacity() > 64 * 1024) t.shrink_to_fit();
}

// A JSON integer as the reader accepts it: -?(0|[1-9][0-9]*). Such an id is
// written as it came; anything else goes through the raw-text writer.
bool tamsayiMetni(std::string_view s) noexcept {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty() || s.size() > 20 || (s[0] == '0' && s.size() > 1)) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What a reply's body has after `jsonrpcBasi`, up to its id.
constexpr std::string_view idOnu = R"(,"id":)";

// A frame buffer holding the reply's body up to and including its id.
Sonuclu<std::string> yanitBasi(const HamJSON& id) {
  std::string t = cerceveTamponu();
  t += jsonrpcBasi;
  t += idOnu;
  if (tamsayiMetni(id)) {
    t += id;
  } else if (Sorun s = json::hamYaz(t, id)) {
    return {{}, s};
  }
  return {std::move(t), {}};
}

// The reply body is built straight into the frame buffer: the result is encoded
// once, never re-read or copied to put the header in front.
Sonuclu<HazirCerceve> yanitCercevesi(const HamJSON& id, const Sonuc& v, const Hata* hata) {
  auto [t, sorun] = yanitBasi(id);
  if (sorun) return {{}, sorun};
  if (hata) {
    if (!hataEkle(t, *hata)) return {{}, ErrCerceve};
  } else {
    const std::size_t bas = t.size();
    t += R"(,"result":)";
    // A result of megabytes is copied once, into a block whose pages are in place.
    const std::size_t boy = t.size() + v.HamMetin().size() + 1;
    if ((v.YazilmisMi() || v.HamMi()) && boy > yedekSiniri && boy <= tamponSiniri) alanAyir(t, boy, t.size());
    // Encoding stops as soon as the result is certain not to fit, so a result of
    // many times the limit costs no more than the limit.
    Sorun s;
    if (v.YazilmisMi()) {
      // Already the library's own compact JSON: copied, if it fits.
      if (t.size() + v.HamMetin().size() > tamponSiniri - 1) {
        s = ErrCerceve;
      } else {
        t += v.HamMetin();
      }
    } else if (v.KodlanamazMi()) {
      s = json::ErrDegerYazilamaz;
    } else {
      s = v.HamMi() ? json::hamYaz(t, v.HamMetin(), tamponSiniri - 1) : json::degerYaz(t, v.Deger(), tamponSiniri - 1);
    }
    if (s) {
      kisalt(t, bas);
      // Short: it fits whenever the id does, which framing checks.
      (void)hataEkle(t, Hata(KodIslemHatasi, "sonuc kodlanamadi"));
    } else {
      t += '}';
    }
  }
  return cercevele(std::move(t));
}

}  // namespace

std::optional<HazirCerceve> Eklenti::Ic::yanitHazirla(const HamJSON& id, const Sonuc& v, const Hata* hata) {
  if (id.empty()) return std::nullopt;
  auto r = yanitCercevesi(id, v, hata);
  if (r.Sorun == ErrCerceve) {
    // Too large for a frame. The host still gets an answer, which fits whenever the
    // id itself does.
    static const Hata kodlanamadi(KodIslemHatasi, "sonuc kodlanamadi");
    r = yanitCercevesi(id, v, &kodlanamadi);
  }
  if (r.Sorun) return std::nullopt;
  return std::move(r.Deger);
}

void Eklenti::Ic::yanitla(const HamJSON& id, const Sonuc& v, std::shared_ptr<const Hata> hata) {
  if (auto c = yanitHazirla(id, v, hata.get())) (void)yazBayt(c->bayt());  // a reply that cannot be written is lost
}

// The built-in methods' results are the library's own compact JSON, so they skip
// the raw-text writer; this is the path every ping takes.
void Eklenti::Ic::yanitlaHazir(const HamJSON& id, std::string_view sonuc) {
  if (id.empty()) return;
  constexpr std::string_view orta = R"(,"result":)";
  if (sonuc.size() <= 64 && tamsayiMetni(id)) {
    // A ping as hosts send it, an integer id and a short result: the frame is put
    // together on the stack, its length known before its first byte.
    char c[maksBaslik + 118];  // body at most 22 + 21 + 10 + 64 + 1
    char* w = baslikYaz(c, jsonrpcBasi.size() + idOnu.size() + id.size() + orta.size() + sonuc.size() + 1);
    auto ekle = [&w](std::string_view v) {
      std::memcpy(w, v.data(), v.size());
      w += v.size();
    };
    ekle(jsonrpcBasi);
    ekle(idOnu);
    ekle(id);
    ekle(orta);
    ekle(sonuc);
    *w++ = '}';
    (void)yazBayt(std::string_view(c, static_cast<std::size_t>(w - c)));
    return;
  }
  auto [t, sorun] = yanitBasi(id);
  if (sorun) return;
  t += orta;
  t += sonuc;
  t += '}';
  auto [c, s] = cercevele(std::move(t));
  if (s) {
    // Too large for a frame, so the id is huge: the general path decides what fits.
    yanitla(id, Sonuc::Ham(std::string(sonuc)), nullptr);
    return;
  }
  (void)yazBayt(c.bayt());
}

}  // namespace zelmun::sdk
