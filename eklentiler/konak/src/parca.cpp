// Chunk streams put back together: a table of open streams keyed by id, and per
// stream a table of the chunks that came ahead of a missing position.
#include "zelmun/konak/parca.h"

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "zelmun/sdk/json.h"

namespace zelmun::konak {
namespace {

using Json = nlohmann::json;

// Only integers the reader kept signed: those within 64 bits signed.
bool tamsayi(const Json& j, const char* ad, std::int64_t& n) {
  const auto it = j.find(ad);
  if (it == j.end() || it->type() != Json::value_t::number_integer) return false;
  n = it->get<std::int64_t>();
  return true;
}

Json* dizgi(Json& j, const char* ad) {
  const auto it = j.find(ad);
  return it != j.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

const sdk::Sorun ErrParcaDegil = sdk::Sorun::Yeni("konak: parca degil");

sdk::Sonuclu<Parca> ParcaOku(std::string_view params) {
  auto [j, err] = sdk::JsonOku(params);
  if (err || !j.is_object()) return {{}, ErrParcaDegil};
  Parca p;
  Json* id = dizgi(j, "id");
  Json* veri = dizgi(j, "veri");
  if (!id || !veri || !tamsayi(j, "sira", p.Sira) || !tamsayi(j, "toplam", p.Toplam)) return {{}, ErrParcaDegil};
  p.Id = std::move(id->get_ref<std::string&>());
  p.Veri = std::move(veri->get_ref<std::string&>());  // up to a whole frame: moved, not copied
  return {std::move(p), {}};
}

struct ParcaBirlestirici::Ic {
  struct Akis {
    std::uint64_t acilis = 0;  // the order streams opened in, for `Bitir`
    std::int64_t toplam = 0;   // as the first chunk said
    std::int64_t sirali = 0;   // every position below this has arrived
    std::string metin;         // when text is kept: the text of the positions below `sirali`
    std::unordered_map<std::int64_t, std::string> ileride;  // positions past a gap; their text when kept
  };

  Ic(bool m, ParcaSinirlari s) : metinTut(m), sinir(s) {}

  const bool metinTut;
  const ParcaSinirlari sinir;
  std::unordered_map<std::string, Akis> acik;
  std::uint64_t acilan = 0;   // streams opened so far
  std::size_t ileride = 0;    // entries of every `ileride`
  std::size_t tutulan = 0;    // bytes of text held in open streams
};

ParcaBirlestirici::ParcaBirlestirici(bool metinTut, ParcaSinirlari sinir)
    : ic_(std::make_unique<Ic>(metinTut, sinir)) {}
ParcaBirlestirici::~ParcaBirlestirici() = default;
ParcaBirlestirici::ParcaBirlestirici(ParcaBirlestirici&&) noexcept = default;
ParcaBirlestirici& ParcaBirlestirici::operator=(ParcaBirlestirici&&) noexcept = default;

std::size_t ParcaBirlestirici::AcikAkis() const noexcept { return ic_ ? ic_->acik.size() : 0; }

ParcaSonucu ParcaBirlestirici::Al(std::string_view params) {
  auto [p, err] = ParcaOku(params);
  if (err) return {};
  return Ekle(std::move(p));
}

ParcaSonucu ParcaBirlestirici::Ekle(Parca p) {
  Ic& ic = *ic_;
  ParcaSonucu r;
  r.Sira = p.Sira;
  r.ParcaToplam = p.Toplam;
  auto it = ic.acik.find(p.Id);
  const bool yeni = it == ic.acik.end();
  r.Toplam = yeni ? p.Toplam : it->second.toplam;
  r.Gelen = yeni ? 0 : it->second.sirali + static_cast<std::int64_t>(it->second.ileride.size());
  const std::int64_t sirali = yeni ? 0 : it->second.sirali;
  const std::size_t bayt = ic.metinTut ? p.Veri.size() : 0;
  if (p.Toplam != r.Toplam) {
    r.Durum = ParcaDurumu::ToplamFarkli;
  } else if (p.Sira < 0 || p.Sira >= r.Toplam) {
    r.Durum = ParcaDurumu::AralikDisi;
  } else if (!yeni && (p.Sira < sirali || it->second.ileride.contains(p.Sira))) {
    r.Durum = ParcaDurumu::Tekrar;
  } else if (yeni && ic.acik.size() >= ic.sinir.Akis) {
    r.Durum = ParcaDurumu::AkisSiniri;
  } else if (p.Sira != sirali && ic.ileride >= ic.sinir.Ileride) {
    r.Durum = ParcaDurumu::IleriSiniri;
  } else if (ic.tutulan + bayt > ic.sinir.Bayt) {
    r.Durum = ParcaDurumu::BaytSiniri;
  } else {
    if (yeni) {
      it = ic.acik.try_emplace(p.Id).first;
      it->second.acilis = ic.acilan++;
      it->second.toplam = r.Toplam;
    }
    Ic::Akis& a = it->second;
    ic.tutulan += bayt;
    if (p.Sira != a.sirali) {
      a.ileride.emplace(p.Sira, ic.metinTut ? std::move(p.Veri) : std::string());
      ++ic.ileride;
    } else {
      if (ic.metinTut) a.metin += p.Veri;
      ++a.sirali;
      // Chunks that waited for this one follow it; each is moved here once.
      for (auto f = a.ileride.find(a.sirali); f != a.ileride.end(); f = a.ileride.find(a.sirali)) {
        a.metin += f->second;
        a.ileride.erase(f);
        --ic.ileride;
        ++a.sirali;
      }
    }
    r.Gelen = a.sirali + static_cast<std::int64_t>(a.ileride.size());
    r.Durum = ParcaDurumu::Eklendi;
    if (a.sirali == a.toplam) {
      r.Durum = ParcaDurumu::Tamamlandi;
      ic.tutulan -= a.metin.size();
      r.Metin = std::move(a.metin);
      ic.acik.erase(it);
    }
  }
  r.Id = std::move(p.Id);
  return r;
}

std::vector<YarimAkis> ParcaBirlestirici::Bitir(std::size_t enCokEksik) {
  Ic& ic = *ic_;
  std::vector<std::pair<const std::string*, Ic::Akis*>> acik;
  acik.reserve(ic.acik.size());
  for (auto& [id, a] : ic.acik) acik.emplace_back(&id, &a);
  std::sort(acik.begin(), acik.end(), [](const auto& x, const auto& y) { return x.second->acilis < y.second->acilis; });
  std::vector<YarimAkis> sonuc;
  sonuc.reserve(acik.size());
  for (const auto& [id, a] : acik) {
    YarimAkis y;
    y.Id = *id;
    y.Toplam = a->toplam;
    y.Gelen = a->sirali + static_cast<std::int64_t>(a->ileride.size());
    // A total a plugin got wrong may be huge: the walk stops at the last one asked
    // for, and passes at most the chunks held.
    for (std::int64_t s = a->sirali; s < a->toplam && y.Eksik.size() < enCokEksik; ++s) {
      if (!a->ileride.contains(s)) y.Eksik.push_back(s);
    }
    if (ic.metinTut) {
      std::vector<std::pair<std::int64_t, std::string*>> sonra;
      sonra.reserve(a->ileride.size());
      for (auto& [sira, veri] : a->ileride) sonra.emplace_back(sira, &veri);
      std::sort(sonra.begin(), sonra.end());
      y.Metin = std::move(a->metin);
      for (const auto& [sira, veri] : sonra) y.Metin += *veri;
    }
    sonuc.push_back(std::move(y));
  }
  ic.acik.clear();
  ic.ileride = 0;
  ic.tutulan = 0;
  return sonuc;
}

}  // namespace zelmun::konak
