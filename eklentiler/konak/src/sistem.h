// Errors of the host library made from an errno value.
#pragma once

#include <string>
#include <system_error>

#include "zelmun/sdk/cerceve.h"

namespace zelmun::konak {

/// "konak: <islem>: <system text>".
inline sdk::Sorun sistemSorunu(const std::string& islem, int hata) {
  return sdk::Sorun::Yeni("konak: " + islem + ": " + std::system_category().message(hata));
}

}  // namespace zelmun::konak
