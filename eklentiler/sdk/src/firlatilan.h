// The crash guard's view of a thrown value: its printed form.
#pragma once

#include <string>

namespace zelmun::sdk {

/// The printed form of whatever was thrown; call inside a catch block. Errors and
/// exceptions give their message, texts of every character type their text in
/// UTF-8, numbers their digits; any other value a fixed notice.
std::string firlatilanMetni();

}  // namespace zelmun::sdk
