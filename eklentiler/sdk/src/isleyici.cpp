// Running one handler: the call record, the reply, and the crash guard.
#include <charconv>
#include <exception>

#include "eklenti_ic.h"

namespace zelmun::sdk {
namespace {

template <class T>
std::string sayiMetni(T n) {
  char b[64];
  const auto r = std::to_chars(b, b + sizeof b, n);
  return std::string(b, r.ptr);
}

// The printed form of whatever was thrown. Called inside a catch block.
std::string firlatilanMetni() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (const SorunNesnesi& s) {
    return s.Error();
  } catch (const Sorun& s) {
    return s.Error();
  } catch (const std::string& s) {
    return s;
  } catch (const std::string_view& s) {
    return std::string(s);
  } catch (const char* s) {
    return s ? s : "(null)";
  } catch (char c) {
    return std::string(1, c);
  } catch (bool b) {
    return b ? "true" : "false";
  } catch (int n) {
    return sayiMetni(n);
  } catch (long n) {
    return sayiMetni(n);
  } catch (long long n) {
    return sayiMetni(n);
  } catch (unsigned n) {
    return sayiMetni(n);
  } catch (unsigned long n) {
    return sayiMetni(n);
  } catch (unsigned long long n) {
    return sayiMetni(n);
  } catch (short n) {
    return sayiMetni(n);
  } catch (unsigned short n) {
    return sayiMetni(n);
  } catch (signed char n) {
    return sayiMetni(n);
  } catch (unsigned char n) {
    return sayiMetni(n);
  } catch (double d) {
    return sayiMetni(d);
  } catch (float d) {
    return sayiMetni(d);
  } catch (...) {
    return "bilinmeyen bir deger firlatildi";
  }
}

}  // namespace

void Eklenti::Ic::calistirIsleyici(Eklenti& e, Gorev& g) {
  // This worker thread is the task's slot, free again when this returns. The count
  // falls just before that, after the reply, as the task's last act: Calistir joins
  // the workers only once it has seen zero, so no task outlives its run.
  struct Sayim {
    std::atomic<std::int64_t>& bekle;
    ~Sayim() {
      if (bekle.fetch_sub(1) == 1) bekle.notify_all();
    }
  } sayim{bekle};

  try {
    Cagri c(e);
    c.Ayar = ayarOku();
    c.Veri = std::move(g.m.Params);
    Sonuc s = (*g.isl)(c);
    if (s.sorun()) {
      yanitla(g.m.Id, {}, std::make_shared<const Hata>(KodIslemHatasi, s.sorun().Error()));
    } else {
      yanitla(g.m.Id, s, nullptr);
    }
  } catch (...) {
    // The crash guard: whatever escaped becomes the reply, and the plugin goes on.
    try {
      yanitla(g.m.Id, {}, std::make_shared<const Hata>(KodIslemHatasi, Bicimle("islem cokustu: %v", firlatilanMetni())));
    } catch (...) {
      // Not even the crash reply could be made (out of memory): the reply is lost,
      // the task still ends.
    }
  }
}

}  // namespace zelmun::sdk
