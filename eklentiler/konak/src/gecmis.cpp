// The post-mortem record, and the host's calls that read it.
#include "gecmis.h"

#include <algorithm>

#include "konak_ic.h"

namespace zelmun::konak {

namespace {

}  // namespace

void Gecmis::ekle(Yon yon, std::string_view cerceve) {
  if (cerceveler_.size() >= sayi_) {
    // The oldest entry's room is used again: a full record costs no allocation
    // for frames no longer than the one it replaces.
    GecmisCerceve eski = std::move(cerceveler_.front());
    cerceveler_.pop_front();
    eski.Cerceve.assign(cerceve.substr(0, MaksGecmisCerceveBayti));
    eski.Yon = yon;
    eski.An = std::chrono::system_clock::now();
    eski.Bayt = cerceve.size();
    cerceveler_.push_back(std::move(eski));
    return;
  }
  cerceveler_.push_back(
      {yon, std::chrono::system_clock::now(), cerceve.size(), std::string(cerceve.substr(0, MaksGecmisCerceveBayti))});
}

void Gecmis::Giden(std::string_view cerceve, const sdk::Mesaj* m) {
  // A frame the library's reader would not take (one sent raw on purpose) is no request.
  const bool istek = m && !m->Method.empty() && !m->Id.empty();
  sdk::KilitTut lk(mu_);
  ekle(Yon::Giden, cerceve);
  if (!istek || suren_.size() >= MaksSurenCagri) return;
  suren_.insert_or_assign(m->Id, Suren{m->Method, Saat::now(), sonrakiSira_++});
}

void Gecmis::Gelen(const konak::Gelen& g) {
  sdk::KilitTut lk(mu_);
  ekle(Yon::Gelen, g.Bayt);
  if (g.Mesaj.Method.empty() && !g.Mesaj.Id.empty()) suren_.erase(g.Mesaj.Id);
}

std::vector<GecmisCerceve> Gecmis::Cerceveler() const {
  sdk::KilitTut lk(mu_);
  return {cerceveler_.begin(), cerceveler_.end()};
}

std::vector<SurenCagri> Gecmis::Surenler() const {
  std::vector<std::pair<std::uint64_t, SurenCagri>> liste;
  {
    sdk::KilitTut lk(mu_);
    const auto simdi = Saat::now();
    liste.reserve(suren_.size());
    for (const auto& [id, s] : suren_) liste.push_back({s.sira, SurenCagri{id, s.method, simdi - s.an}});
  }
  std::sort(liste.begin(), liste.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SurenCagri> sonuc;
  sonuc.reserve(liste.size());
  for (auto& [sira, c] : liste) sonuc.push_back(std::move(c));
  return sonuc;
}

std::vector<GecmisCerceve> Konak::SonCerceveler() const {
  return ic_->gecmis ? ic_->gecmis->Cerceveler() : std::vector<GecmisCerceve>{};
}

std::vector<SurenCagri> Konak::SurenCagrilar() const {
  return ic_->gecmis ? ic_->gecmis->Surenler() : std::vector<SurenCagri>{};
}

}  // namespace zelmun::konak
