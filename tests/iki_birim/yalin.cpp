// Only nlohmann: its conversion of a point, made here.
#include <nlohmann/json.hpp>

#include "nokta.h"

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Nokta, x)

int yalinOku(const char* metin) { return nlohmann::json::parse(metin).get<Nokta>().x; }
