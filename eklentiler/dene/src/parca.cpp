// Putting chunk streams together and showing how far each has come.
#include "parca.h"

#include <algorithm>

#include "okuma.h"

namespace zelmun::dene {
namespace {

// Turns the chunk notifications of a session into notes, results and a progress line. `Al` parses
// one notification, hands the chunk to `b_` under `mu_` and gathers what to say in a `Gosterim`;
// `goster` writes that once the lock is released. `Bitir` takes the same path for the streams
// still open at the end. Both count problems through `sorunlar_`, which `sorun` raises and uses to
// decide whether a problem is still shown.
std::string akisAdi(const std::string& id) { return "stream \"" + Kisalt(id) + "\""; }

std::string parcaSayisi(std::int64_t n) { return std::to_string(n) + (n == 1 ? " chunk" : " chunks"); }

std::string baytMetni(std::size_t n) {
  // Whole multiples of 1048576 read as MiB: 3145728 gives "3 MiB", while 1500000 gives "1500000
  // bytes".
  if (n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

}  // namespace

void Parcalar::sorun(Gosterim& g, std::string metin) {
  ++sorunlar_;
  // With a limit of 20, problems 1 to 20 are shown, the 21st adds the single notice below, and
  // later ones only raise the count that `Bitir` reports.
  if (sorunlar_ <= maksParcaSorunu) {
    g.satirlar.emplace_back(false, std::move(metin));
  } else if (sorunlar_ == maksParcaSorunu + 1) {
    g.satirlar.emplace_back(false, "more problems with chunks: they are counted, not shown");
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
  // An empty text is passed on as well: it is what a finished stream leaves when no other stream
  // is open.
  if (g.ilerlemeVar) ekran_.Ilerleme(std::move(g.ilerleme));
}

void Parcalar::Al(const sdk::HamJSON& params) {
  auto [p, err] = konak::ParcaOku(params);  // the costly part, outside the lock
  Gosterim g;
  {
    sdk::KilitTut lk(mu_);
    if (err) {
      sorun(g, "a \"zelmun/parca\" notification that is not a chunk: " +
                   (params.empty() ? std::string("(no params)") : Kisalt(params)));
    } else {
      // `p` is moved away here, so the messages below draw on `r` alone.
      const konak::ParcaSonucu r = b_.Ekle(std::move(p));
      const std::string ad = akisAdi(r.Id);
      const std::string sira = "position " + std::to_string(r.Sira);
      // Read under the same lock as `Ekle`, so the number of open streams fits the result in `r`.
      const std::size_t acik = b_.AcikAkis();
      switch (r.Durum) {
        case konak::ParcaDurumu::ToplamFarkli:
          sorun(g, ad + ": a chunk at " + sira + " says " + parcaSayisi(r.ParcaToplam) + " in all, the first said " +
                       std::to_string(r.Toplam) + "; dropped");
          break;
        case konak::ParcaDurumu::AralikDisi:
          sorun(g, ad + ": " + sira + " is not among its " + parcaSayisi(r.Toplam) + "; dropped");
          break;
        case konak::ParcaDurumu::Tekrar:
          sorun(g, ad + ": " + sira + " came again; the first one is kept");
          break;
        case konak::ParcaDurumu::AkisSiniri:
          sorun(g, ad + ": more than " + std::to_string(sinir_.Akis) + " streams open at once; dropped");
          break;
        case konak::ParcaDurumu::IleriSiniri:
          sorun(g, ad + ": more than " + std::to_string(sinir_.Ileride) +
                       " chunks held past missing positions; dropped");
          break;
        case konak::ParcaDurumu::BaytSiniri:
          sorun(g, ad + ": more than " + baytMetni(sinir_.Bayt) + " of chunk text held; dropped");
          break;
        case konak::ParcaDurumu::ParcaDegil:  // read above
          break;
        case konak::ParcaDurumu::Tamamlandi:
          // Only a terminal shows progress: elsewhere the line is not even made.
          g.ilerlemeVar = ekran_.HataTerminal();
          // The heading goes out as a note and the text as a result, so stdout carries just the
          // stream's text. Without --parcalar the finished count, such as "3/3 chunks", is shown
          // on a terminal only.
          if (birlestir_) {
            g.satirlar.emplace_back(false, ad + ", " + parcaSayisi(r.Toplam) + ":");
            g.satirlar.emplace_back(true, r.Metin);
          } else if (g.ilerlemeVar) {
            g.satirlar.emplace_back(false, ad + ": " + std::to_string(r.Toplam) + "/" + parcaSayisi(r.Toplam));
          }
          if (g.ilerlemeVar && acik > 0) {
            g.ilerleme = "chunks: " + std::to_string(acik) + (acik == 1 ? " stream" : " streams") + " open";
          }
          break;
        case konak::ParcaDurumu::Eklendi:
          g.ilerlemeVar = ekran_.HataTerminal();
          if (g.ilerlemeVar) {
            g.ilerleme = "chunks: " + Kisalt(r.Id, 40) + " " + std::to_string(r.Gelen) + "/" + std::to_string(r.Toplam);
            // The stream just fed is itself open and is taken off: with 3 open the line ends in "2
            // other streams open". The finished stream above no longer counts, which is why that
            // case tests for more than 0.
            if (acik > 1) {
              g.ilerleme += ", and " + std::to_string(acik - 1) +
                            (acik == 2 ? " other stream open" : " other streams open");
            }
          }
          break;
      }
    }
  }
  goster(std::move(g));
}

bool Parcalar::Bitir() {
  ekran_.Ilerleme({});
  Gosterim g;
  bool yarim = false;
  {
    sdk::KilitTut lk(mu_);
    // A total a plugin got wrong may be huge: name the first few gaps only.
    constexpr std::size_t enCok = 10;
    std::vector<konak::YarimAkis> acik = b_.Bitir(enCok);
    // Taken from the whole list, so streams beyond the ones named below still make the result
    // true.
    yarim = !acik.empty();
    for (std::size_t i = 0; i < std::min(acik.size(), maksBitmemisAkis); ++i) {
      konak::YarimAkis& a = acik[i];
      std::string eksik;
      for (const std::int64_t sira : a.Eksik) eksik += (eksik.empty() ? "" : ", ") + std::to_string(sira);
      // `Eksik` holds at most `enCok` positions. With 5 chunks of 50 there are 45 gaps but 10
      // listed, so ", ..." follows them.
      if (a.Toplam - a.Gelen > static_cast<std::int64_t>(a.Eksik.size())) eksik += ", ...";
      std::string s = akisAdi(a.Id) + " unfinished: " + std::to_string(a.Gelen) + " chunk(s) of " +
                      std::to_string(a.Toplam);
      if (!a.Eksik.empty()) s += ", missing position(s) " + eksik;
      if (birlestir_) s += "; what came:";
      g.satirlar.emplace_back(false, std::move(s));
      if (birlestir_) g.satirlar.emplace_back(true, std::move(a.Metin));
    }
    // With 13 unfinished streams, 10 are named above and this adds "and 3 more".
    if (acik.size() > maksBitmemisAkis) {
      g.satirlar.emplace_back(false, "and " + std::to_string(acik.size() - maksBitmemisAkis) +
                                         " more unfinished stream(s)");
    }
    if (sorunlar_ > maksParcaSorunu) {
      g.satirlar.emplace_back(false, std::to_string(sorunlar_) + " problems with chunks in all; the first " +
                                         std::to_string(maksParcaSorunu) + " were shown");
    }
  }
  goster(std::move(g));
  return yarim;
}

}  // namespace zelmun::dene
