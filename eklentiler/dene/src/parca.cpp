// Putting chunk streams together and showing how far each has come.
#include "parca.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zelmun::dene {

bool Akis::Tamam() const {
  if (toplam <= 0 || toplam > static_cast<std::int64_t>(parcalar.size())) return false;
  for (std::int64_t i = 0; i < toplam; ++i) {
    if (!parcalar.contains(i)) return false;
  }
  return true;
}

std::string Akis::Metin() const {
  std::string s;
  for (const auto& [sira, veri] : parcalar) s += veri;
  return s;
}

std::vector<std::int64_t> Akis::Eksikler(std::size_t enCok) const {
  std::vector<std::int64_t> e;
  for (std::int64_t i = 0; i < toplam && e.size() < enCok; ++i) {
    if (!parcalar.contains(i)) e.push_back(i);
  }
  return e;
}

void Parcalar::Al(const sdk::HamJSON& params) {
  const auto j = nlohmann::json::parse(params, nullptr, false);
  if (!j.is_object() || !j.contains("id") || !j["id"].is_string() || !j.contains("sira") ||
      !j["sira"].is_number_integer() || !j.contains("toplam") || !j["toplam"].is_number_integer() ||
      !j.contains("veri") || !j["veri"].is_string()) {
    ekran_.Not("a \"zelmun/parca\" notification that is not a chunk: " + (params.empty() ? "(no params)" : params));
    return;
  }
  const auto id = j["id"].get<std::string>();
  const auto sira = j["sira"].get<std::int64_t>();

  sdk::KilitTut lk(mu_);
  auto it = std::find_if(acik_.begin(), acik_.end(),
                         [&](const Akis& a) { return a.id == id && !a.parcalar.contains(sira); });
  if (it == acik_.end()) it = acik_.insert(acik_.end(), Akis{id, 0, {}});
  it->toplam = j["toplam"].get<std::int64_t>();
  it->parcalar.emplace(sira, j["veri"].get<std::string>());
  if (it->Tamam()) {
    const Akis a = std::move(*it);
    acik_.erase(it);
    tamamla(a);
  }
  ekran_.Ilerleme(ilerlemeMetni());
}

void Parcalar::tamamla(const Akis& a) {
  const std::string n = std::to_string(a.parcalar.size());
  if (birlestir_) {
    ekran_.Not("stream \"" + a.id + "\", " + n + (a.parcalar.size() == 1 ? " chunk:" : " chunks:"));
    ekran_.Sonuc(a.Metin());
  } else if (ekran_.HataTerminal()) {
    ekran_.Not("stream \"" + a.id + "\": " + n + "/" + std::to_string(a.toplam) + " chunks");
  }
}

std::string Parcalar::ilerlemeMetni() const {
  std::string s;
  for (const Akis& a : acik_) {
    s += s.empty() ? "chunks: " : ", ";
    s += a.id + " " + std::to_string(a.parcalar.size()) + "/" + std::to_string(a.toplam);
  }
  return s;
}

void Parcalar::Bitir() {
  sdk::KilitTut lk(mu_);
  ekran_.Ilerleme({});
  for (const Akis& a : acik_) {
    // A total a plugin got wrong may be huge: name the first few gaps only.
    constexpr std::size_t enCok = 10;
    const auto eksikler = a.Eksikler(enCok + 1);
    std::string eksik;
    for (std::size_t i = 0; i < std::min(enCok, eksikler.size()); ++i) {
      eksik += (eksik.empty() ? "" : ", ") + std::to_string(eksikler[i]);
    }
    if (eksikler.size() > enCok) eksik += ", ...";
    std::string s = "stream \"" + a.id + "\" unfinished: " + std::to_string(a.parcalar.size()) + " chunk(s) of " +
                    std::to_string(a.toplam);
    if (!eksik.empty()) s += ", missing position(s) " + eksik;
    if (birlestir_) s += "; what came:";
    ekran_.Not(s);
    if (birlestir_) ekran_.Sonuc(a.Metin());
  }
  acik_.clear();
}

}  // namespace zelmun::dene
