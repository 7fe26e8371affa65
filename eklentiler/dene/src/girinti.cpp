// Indenting raw JSON text token by token: white space between tokens is the only thing changed.
#include "girinti.h"

#include "json_tara.h"
#include "zelmun/sdk/json.h"

namespace zelmun::dene {
namespace {

void satirBasi(std::string& s, int derinlik) {
  s += '\n';
  s.append(static_cast<std::size_t>(derinlik) * 2, ' ');
}

}  // namespace

std::string Girintile(std::string_view ham) {
  const char* p = ham.data();
  const char* son = p + ham.size();
  // Checked first, so that the walk below may take every byte for what it seems.
  if (ham.size() > maksGirintiBayti || sdk::JsonDenetle(ham)) return std::string(ham);

  std::string s;
  s.reserve(ham.size() * 2);
  int derinlik = 0;
  while (p < son) {
    const char c = *p;
    if (sdk::json::bosluk(c)) {
      ++p;
      continue;
    }
    switch (c) {
      case '"': {
        const char* b = p++;
        while (*p != '"') p += *p == '\\' ? 2 : 1;  // the text is valid: the string ends
        ++p;
        s.append(b, p);
        break;
      }
      case '{':
      case '[': {
        const char kapanis = c == '{' ? '}' : ']';
        const char* q = sdk::json::boslukAtla(p + 1, son);
        if (*q == kapanis) {
          s += c;
          s += kapanis;
          p = q + 1;
          break;
        }
        s += c;
        ++derinlik;
        if (derinlik <= maksGirinti) satirBasi(s, derinlik);
        ++p;
        break;
      }
      case '}':
      case ']':
        if (derinlik <= maksGirinti) satirBasi(s, derinlik - 1);
        --derinlik;
        s += c;
        ++p;
        break;
      case ',':
        s += ',';
        if (derinlik <= maksGirinti) satirBasi(s, derinlik);
        ++p;
        break;
      case ':':
        s += derinlik <= maksGirinti ? ": " : ":";
        ++p;
        break;
      default: {  // a number or a literal, up to the next delimiter
        const char* b = p;
        while (p < son && !sdk::json::bosluk(*p) && *p != ',' && *p != ']' && *p != '}' && *p != ':') ++p;
        s.append(b, p);
      }
    }
  }
  return s;
}

}  // namespace zelmun::dene
