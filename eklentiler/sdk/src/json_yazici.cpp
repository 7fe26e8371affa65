// JsonYazici: a JSON value written call by call, by the library's own writer.
#include "json.h"
#include "zelmun/sdk/json.h"

namespace zelmun::sdk {
namespace {

// Room taken at the first write: a small result is written without the string
// growing step by step, each step a copy (that growth was a third of the writer's
// instructions on a three-member object).
constexpr std::size_t ilkYer = 256;

void yerAc(std::string& s) {
  if (s.capacity() < ilkYer) s.reserve(ilkYer);
}

// No reply can carry a longer text: writing stops as soon as it is certain to pass
// this, so a result of many times the limit costs about the limit, as with every
// other result.
constexpr auto sinir = static_cast<std::size_t>(MaksMesaj);

}  // namespace

JsonYazici& JsonYazici::bozuldu() {
  bozuk_ = true;
  std::string().swap(metin_);  // what was written can no longer be used: freed now
  return *this;
}

// Where a value may begin: at the top once, in an array after a comma unless it is
// the first, in an object only right after its name.
bool JsonYazici::degerOnce() {
  if (bozuk_) return false;
  yerAc(metin_);
  if (acik_.empty() ? bitti_ : (acik_.back() == '{' && !ad_)) {
    bozuldu();
    return false;
  }
  if (!acik_.empty() && acik_.back() == '{') {
    ad_ = false;
  } else if (!ilk_) {
    metin_ += ',';
  }
  return true;
}

void JsonYazici::degerSonra() noexcept {
  ilk_ = false;
  if (acik_.empty()) bitti_ = true;
}

JsonYazici& JsonYazici::ac(char c) {
  if (!degerOnce()) return *this;
  if (acik_.size() >= static_cast<std::size_t>(MaksJsonDerinlik)) return bozuldu();
  metin_ += c;
  acik_ += c;
  ilk_ = true;
  return *this;
}

JsonYazici& JsonYazici::NesneAc() { return ac('{'); }

JsonYazici& JsonYazici::DiziAc() { return ac('['); }

JsonYazici& JsonYazici::kapat(char c) {
  if (bozuk_) return *this;
  if (acik_.empty() || acik_.back() != c || ad_) return bozuldu();
  metin_ += c == '{' ? '}' : ']';
  acik_.pop_back();
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::NesneKapat() { return kapat('{'); }

JsonYazici& JsonYazici::DiziKapat() { return kapat('['); }

JsonYazici& JsonYazici::Ad(std::string_view ad) {
  if (bozuk_) return *this;
  if (acik_.empty() || acik_.back() != '{' || ad_) return bozuldu();
  if (!ilk_) metin_ += ',';
  ilk_ = false;
  if (!json::dizgiYaz(metin_, ad, sinir)) return bozuldu();
  metin_ += ':';
  ad_ = true;
  return *this;
}

JsonYazici& JsonYazici::Dizgi(std::string_view s) {
  if (!degerOnce()) return *this;
  if (!json::dizgiYaz(metin_, s, sinir)) return bozuldu();
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::tamsayi(std::int64_t n) {
  if (!degerOnce()) return *this;
  metin_ += std::to_string(n);
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::isaretsiz(std::uint64_t n) {
  if (!degerOnce()) return *this;
  metin_ += std::to_string(n);
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::Sayi(double d) { return Deger(d); }

JsonYazici& JsonYazici::Mantik(bool b) {
  if (!degerOnce()) return *this;
  metin_ += b ? "true" : "false";
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::Bos() {
  if (!degerOnce()) return *this;
  metin_ += "null";
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::Ham(std::string_view hamJson) {
  if (!degerOnce()) return *this;
  if (json::hamYaz(metin_, hamJson, sinir)) return bozuldu();
  degerSonra();
  return *this;
}

JsonYazici& JsonYazici::Deger(const nlohmann::json& deger) {
  if (!degerOnce()) return *this;
  if (json::degerYaz(metin_, deger, sinir)) return bozuldu();
  degerSonra();
  return *this;
}

std::string JsonYazici::Al() {
  std::string t;
  if (Tamam()) t.swap(metin_);
  *this = JsonYazici();
  return t;
}

}  // namespace zelmun::sdk
