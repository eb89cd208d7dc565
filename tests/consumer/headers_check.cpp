// Every umbrella header compiles from the installed prefix alone: the list of installed
// headers holds everything they include.
#include "icqworks/ICQWorks.h"
#include "net/MySocket.h"
#include "client/ICQClient.h"
#include "direct/ICQDirect.h"

#include <cstdio>

int main() {
  static_assert(sizeof(icq::TICQClient) > 0 && sizeof(icq::TICQNet) > 0 && sizeof(icq::TFlapSplitter) > 0 &&
                sizeof(icq::TDirectManager) > 0);
  std::puts("headers: the umbrella headers compile from the installed ones");
  return 0;
}
