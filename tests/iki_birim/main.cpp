// Prints how each file reads {"x":2.7} into a point. Built twice from the same
// objects, linked in both orders and compiled without inlining: the linker keeps
// one of the two inline conversions, so two different ones would show here.
#include <cstdio>
#include <string>

int yalinOku(const char* metin);
std::string sdkliOku(const char* metin);

int main() {
  constexpr const char* metin = R"({"x":2.7})";
  std::printf("yalin: %d\nsdkli: %s\n", yalinOku(metin), sdkliOku(metin).c_str());
  return 0;
}
