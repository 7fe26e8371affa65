// A type two files describe with nlohmann's own macro: one file includes only
// nlohmann, the other the library too.
#pragma once

struct Nokta {
  int x = 0;
};
