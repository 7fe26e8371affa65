// Error values: the fixed ones of the framing and the JSON-RPC error object.
#include "zelmun/sdk/cerceve.h"
#include "zelmun/sdk/bicim.h"

namespace zelmun::sdk {
namespace {

// Wraps a bare message, whereas Hata also carries a code; Sorun holds either by shared pointer.
class MetinSorunu final : public SorunNesnesi {
 public:
  explicit MetinSorunu(std::string metin) : metin_(std::move(metin)) {}
  std::string Error() const override { return metin_; }

 private:
  std::string metin_;
};

}  // namespace

Sorun Sorun::Yeni(std::string metin) { return Sorun(std::make_shared<const MetinSorunu>(std::move(metin))); }

// Null for an empty or plain-text error such as ErrCerceve; otherwise the result shares ownership
// and may outlive this Sorun.
std::shared_ptr<const Hata> Sorun::HataMi() const noexcept {
  return std::dynamic_pointer_cast<const Hata>(nesne_);
}

std::string Hata::Error() const { return Bicimle("rpc %d: %s", Kod, Mesaj); }

const Sorun ErrCerceve = Sorun::Yeni("sdk: gecersiz cerceve");
// StdioIleCalistir compares against this to return 0 instead of 1.
const Sorun ErrGirdiSonu = Sorun::Yeni("sdk: girdi sonu");
const Sorun ErrBeklenmedikSon = Sorun::Yeni("sdk: beklenmedik girdi sonu");

}  // namespace zelmun::sdk
