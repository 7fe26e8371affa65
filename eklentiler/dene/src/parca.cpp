// Putting chunk streams together and showing how far each has come.
#include "parca.h"

#include <algorithm>

#include "okuma.h"

namespace zelmun::dene {
namespace {

std::string akisAdi(const std::string& id) { return "stream \"" + Kisalt(id) + "\""; }

std::string parcaSayisi(std::int64_t n) { return std::to_string(n) + (n == 1 ? " chunk" : " chunks"); }

std::string baytMetni(std::size_t n) {
  if (n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

}  // namespace

void Parcalar::sorun(Gosterim& g, std::string metin) {
  ++sorunlar_;
  if (sorunlar_ <= maksParcaSorunu) {
    g.satirlar.emplace_back(false, std::move(metin));
  } else if (sorunlar_ == maksParcaSorunu + 1) {
    g.satirlar.emplace_back(false, "more problems with chunks: they are counted, not shown");
  }
}

void Parcalar::tamamla(Gosterim& g, const std::string& id, const Akis& a) {
  if (birlestir_) {
    g.satirlar.emplace_back(false, akisAdi(id) + ", " + parcaSayisi(a.toplam) + ":");
    g.satirlar.emplace_back(true, a.metin);
  } else if (ekran_.HataTerminal()) {
    g.satirlar.emplace_back(false, akisAdi(id) + ": " + std::to_string(a.toplam) + "/" + parcaSayisi(a.toplam));
  }
}

void Parcalar::goster(Gosterim g) {
  for (auto& [sonucMu, metin] : g.satirlar) {
    if (sonucMu) {
      ekran_.Sonuc(metin);
    } else {
      ekran_.Not(metin);
    }
  }
  if (g.ilerlemeVar) ekran_.Ilerleme(std::move(g.ilerleme));
}

void Parcalar::Al(const sdk::HamJSON& params) {
  std::optional<Parca> p = ParcaOku(params);  // the costly part, outside the lock
  Gosterim g;
  {
    sdk::KilitTut lk(mu_);
    if (!p) {
      sorun(g, "a \"zelmun/parca\" notification that is not a chunk: " +
                   (params.empty() ? std::string("(no params)") : Kisalt(params)));
    } else {
      auto it = acik_.find(p->id);
      const bool yeni = it == acik_.end();
      const std::int64_t toplam = yeni ? p->toplam : it->second.toplam;
      const std::int64_t sirali = yeni ? 0 : it->second.sirali;
      const std::size_t bayt = birlestir_ ? p->veri.size() : 0;
      const std::string ad = akisAdi(p->id);
      const std::string sira = "position " + std::to_string(p->sira);
      if (p->toplam != toplam) {
        sorun(g, ad + ": a chunk at " + sira + " says " + parcaSayisi(p->toplam) + " in all, the first said " +
                     std::to_string(toplam) + "; dropped");
      } else if (p->sira < 0 || p->sira >= toplam) {
        sorun(g, ad + ": " + sira + " is not among its " + parcaSayisi(toplam) + "; dropped");
      } else if (!yeni && (p->sira < sirali || it->second.ileride.contains(p->sira))) {
        sorun(g, ad + ": " + sira + " came again; the first one is kept");
      } else if (yeni && acik_.size() >= sinir_.akis) {
        sorun(g, ad + ": more than " + std::to_string(sinir_.akis) + " streams open at once; dropped");
      } else if (p->sira != sirali && ileride_ >= sinir_.ileride) {
        sorun(g, ad + ": more than " + std::to_string(sinir_.ileride) +
                     " chunks held past missing positions; dropped");
      } else if (tutulan_ + bayt > sinir_.bayt) {
        sorun(g, ad + ": more than " + baytMetni(sinir_.bayt) + " of chunk text held; dropped");
      } else {
        if (yeni) {
          it = acik_.try_emplace(p->id).first;
          it->second.acilis = acilan_++;
          it->second.toplam = toplam;
        }
        Akis& a = it->second;
        tutulan_ += bayt;
        if (p->sira != a.sirali) {
          a.ileride.emplace(p->sira, birlestir_ ? std::move(p->veri) : std::string());
          ++ileride_;
        } else {
          a.metin += p->veri;
          ++a.sirali;
          // Chunks that waited for this one follow it; each is moved here once.
          for (auto f = a.ileride.find(a.sirali); f != a.ileride.end(); f = a.ileride.find(a.sirali)) {
            a.metin += f->second;
            a.ileride.erase(f);
            --ileride_;
            ++a.sirali;
          }
        }
        // Only a terminal shows progress: elsewhere the line is not even made.
        g.ilerlemeVar = ekran_.HataTerminal();
        if (a.sirali == a.toplam) {
          tamamla(g, it->first, a);
          tutulan_ -= a.metin.size();
          acik_.erase(it);
          if (g.ilerlemeVar && !acik_.empty()) {
            g.ilerleme = "chunks: " + std::to_string(acik_.size()) + (acik_.size() == 1 ? " stream" : " streams") +
                         " open";
          }
        } else if (g.ilerlemeVar) {
          const auto gelen = a.sirali + static_cast<std::int64_t>(a.ileride.size());
          g.ilerleme = "chunks: " + Kisalt(it->first, 40) + " " + std::to_string(gelen) + "/" + std::to_string(a.toplam);
          if (acik_.size() > 1) {
            g.ilerleme += ", and " + std::to_string(acik_.size() - 1) +
                          (acik_.size() == 2 ? " other stream open" : " other streams open");
          }
        }
      }
    }
  }
  goster(std::move(g));
}

void Parcalar::Bitir() {
  ekran_.Ilerleme({});
  Gosterim g;
  {
    sdk::KilitTut lk(mu_);
    std::vector<std::pair<const std::string*, Akis*>> acik;
    acik.reserve(acik_.size());
    for (auto& [id, a] : acik_) acik.emplace_back(&id, &a);
    std::sort(acik.begin(), acik.end(), [](const auto& x, const auto& y) { return x.second->acilis < y.second->acilis; });
    for (std::size_t i = 0; i < std::min(acik.size(), maksBitmemisAkis); ++i) {
      const std::string& id = *acik[i].first;
      Akis& a = *acik[i].second;
      // A total a plugin got wrong may be huge: name the first few gaps only.
      constexpr std::size_t enCok = 10;
      std::string eksik;
      std::size_t eksikSayisi = 0;
      for (std::int64_t s = a.sirali; s < a.toplam && eksikSayisi <= enCok; ++s) {
        if (a.ileride.contains(s)) continue;
        if (++eksikSayisi <= enCok) {
          eksik += (eksik.empty() ? "" : ", ") + std::to_string(s);
        } else {
          eksik += ", ...";
        }
      }
      const auto gelen = a.sirali + static_cast<std::int64_t>(a.ileride.size());
      std::string s = akisAdi(id) + " unfinished: " + std::to_string(gelen) + " chunk(s) of " +
                      std::to_string(a.toplam);
      if (!eksik.empty()) s += ", missing position(s) " + eksik;
      if (birlestir_) s += "; what came:";
      g.satirlar.emplace_back(false, std::move(s));
      if (birlestir_) {
        std::vector<std::pair<std::int64_t, std::string*>> sonra;
        for (auto& [sira, veri] : a.ileride) sonra.emplace_back(sira, &veri);
        std::sort(sonra.begin(), sonra.end());
        for (const auto& [sira, veri] : sonra) a.metin += *veri;
        g.satirlar.emplace_back(true, std::move(a.metin));
      }
    }
    if (acik.size() > maksBitmemisAkis) {
      g.satirlar.emplace_back(false, "and " + std::to_string(acik.size() - maksBitmemisAkis) +
                                         " more unfinished stream(s)");
    }
    if (sorunlar_ > maksParcaSorunu) {
      g.satirlar.emplace_back(false, std::to_string(sorunlar_) + " problems with chunks in all; the first " +
                                         std::to_string(maksParcaSorunu) + " were shown");
    }
    acik_.clear();
    ileride_ = 0;
    tutulan_ = 0;
  }
  goster(std::move(g));
}

}  // namespace zelmun::dene
