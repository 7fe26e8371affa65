// Laying out a JSON result for people, without reading it into another parser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelmun::dene {

/// Nesting deeper than this stays on one line: indentation would grow with the
/// square of the depth, and 10,000 levels are allowed.
inline constexpr int maksGirinti = 16;
/// Text longer than this is left as it came: indenting it could multiply its size.
inline constexpr std::size_t maksGirintiBayti = 1 << 20;

/// `ham`, one JSON value as the library's reader accepts it, laid out as
/// `nlohmann::json::dump(2)` would: each member and element on a line of its own,
/// two spaces a level, `": "` after a name, `{}` and `[]` for empty containers.
/// Strings, numbers and literals are copied as they came, escapes included, so
/// nothing is rounded or decoded; only white space between tokens changes. Values
/// nested deeper than `maksGirinti` are written compactly, and text longer than
/// `maksGirintiBayti`, or that is not one JSON value, is returned as it is.
std::string Girintile(std::string_view ham);

}  // namespace zelmun::dene
