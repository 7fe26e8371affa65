// A first run through the whole library over memory streams.
#include <gtest/gtest.h>

#include "yardimci.h"
#include "zelmun/sdk/sdk.h"

namespace zelmun::sdk {
namespace {

// No handler is registered, since the reader loop answers both of these methods itself.
TEST(Duman, HandshakeAndPingAreAnsweredByteForByte) {
  auto e = Yeni("ornek");
  BellekGirdi in(test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"method":"zelmun/merhaba"})") +
                 test::cerceveMetni(R"({"jsonrpc":"2.0","id":2,"method":"zelmun/ping"})"));
  test::BellekCikti out;
  // Input that ends between frames still returns a Sorun, ErrGirdiSonu, so this is the normal end
  // of a run.
  EXPECT_EQ(e->Calistir(in, out), ErrGirdiSonu);
  // Comparing the whole output also pins the headers, member order and reply order.
  EXPECT_EQ(out.metin(),
            test::cerceveMetni(R"({"jsonrpc":"2.0","id":1,"result":{"eklenti":"ornek","protokol":2}})") +
                test::cerceveMetni(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
}

}  // namespace
}  // namespace zelmun::sdk
