// Using up the process's descriptors under a lowered soft limit.
#include "tests/support/DescriptorFill.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace icqtest {
namespace {

/// Descriptors taken above the lowest free one: a few gaps' worth, never thousands.
constexpr rlim_t Headroom = 32;

}  // namespace

DescriptorFill::DescriptorFill() {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || ::getrlimit(RLIMIT_NOFILE, &Saved) != 0) {
    if (null >= 0) ::close(null);
    return;
  }
  Held.push_back(null);
  // null is the lowest free number: the limit goes a little above it.
  rlimit lowered = Saved;
  const rlim_t wanted = static_cast<rlim_t>(null) + Headroom;
  if (lowered.rlim_cur == RLIM_INFINITY || lowered.rlim_cur > wanted) lowered.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
  Lowered = true;
  for (;;) {
    const int fd = ::fcntl(null, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      IsFull = errno == EMFILE;
      return;
    }
    Held.push_back(fd);
  }
}

DescriptorFill::~DescriptorFill() {
  Free(Held.size());
  if (Lowered) ::setrlimit(RLIMIT_NOFILE, &Saved);
}

void DescriptorFill::Free(std::size_t Count) {
  for (; Count > 0 && !Held.empty(); --Count) {
    ::close(Held.back());
    Held.pop_back();
  }
}

bool ConnectTo(int Socket, std::uint16_t Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace icqtest
