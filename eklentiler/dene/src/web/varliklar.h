// The page's files, inside the binary: nothing on the page comes from the network.
#pragma once

#include <string_view>

namespace zelmun::dene::web {

/// The file `ad` of the page ("index.html", "app.js", "stil.css"); empty for another name.
std::string_view Varlik(std::string_view ad);

}  // namespace zelmun::dene::web
