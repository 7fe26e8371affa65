// Recording the running plugin's session into --kaydet's file or a removed temporary one, and reading it back.
#include "web/oturum_kaydi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace zelmun::dene::web {

namespace {

std::string sistemHatasi() { return std::system_category().message(errno); }

}  // namespace

OturumKaydi::OturumKaydi(std::shared_ptr<sdk::OturumYazici> yazici, std::string dosya) : dosya_(std::move(dosya)) {
  if (!yazici) return;
  sdk::KilitTut lk(mu_);
  yazici_ = std::move(yazici);
  fd_ = ::open(dosya_.c_str(), O_RDONLY | O_CLOEXEC);
}

OturumKaydi::~OturumKaydi() {
  sdk::KilitTut lk(mu_);
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<sdk::OturumYazici> OturumKaydi::Yeni(std::string& hata) {
  if (!dosya_.empty()) {
    sdk::KilitTut lk(mu_);
    return yazici_;
  }
  // The writer takes a lock of its own: it is made and let go of outside this one.
  const char* tmp = std::getenv("TMPDIR");
  std::string yol = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/eklenti-dene-XXXXXX";
  const int olusan = ::mkstemp(yol.data());
  if (olusan < 0) {
    hata = "cannot make a file to record the session in: " + sistemHatasi();
    return nullptr;
  }
  ::close(olusan);
  auto [y, err] = sdk::OturumYazici::Ac(yol, nlohmann::json::object(), maksBayt);
  int fd = err ? -1 : ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  ::unlink(yol.c_str());  // the descriptors keep it while the tool runs
  if (err) {
    hata = err.Error();
    return nullptr;
  }
  std::shared_ptr<sdk::OturumYazici> yazici = y;
  {
    sdk::KilitTut lk(mu_);
    yazici_.swap(y);
    std::swap(fd_, fd);
  }
  if (fd >= 0) ::close(fd);
  return yazici;
}

OturumKaydi::Okuma OturumKaydi::Oku(std::string& hata) const {
  std::shared_ptr<sdk::OturumYazici> y;
  Okuma o;
  {
    sdk::KilitTut lk(mu_);
    if (fd_ < 0) {
      hata = "no session is being recorded";
      return o;
    }
    y = yazici_;
    o.fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  }
  if (o.fd < 0) {
    hata = "cannot read the recording: " + sistemHatasi();
    return o;
  }
  // What the writer holds in its buffer belongs to the file taken away.
  if (y) (void)y->Bosalt();
  struct stat st {};
  if (::fstat(o.fd, &st) != 0) {
    hata = "cannot read the recording: " + sistemHatasi();
    ::close(o.fd);
    o.fd = -1;
    return o;
  }
  o.bayt = static_cast<std::uint64_t>(st.st_size);
  return o;
}

}  // namespace zelmun::dene::web
