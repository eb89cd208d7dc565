// Runs the process out of file descriptors for a while, for tests of what must survive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/resource.h>
#include <vector>

namespace icqtest {

/// Lowers the soft limit on open descriptors to a little above those in use and takes
/// every free one with dup()s of /dev/null, so that the next socket(), accept() or open()
/// fails with EMFILE. The destructor gives them all back and restores the limit.
/// Make the sockets a test needs before.
class DescriptorFill {
 public:
  DescriptorFill();
  ~DescriptorFill();
  DescriptorFill(const DescriptorFill&) = delete;
  DescriptorFill& operator=(const DescriptorFill&) = delete;

  /// Every descriptor under the limit is taken.
  bool Full() const { return IsFull; }
  /// Gives Count of the taken descriptors back (fewer when fewer are held).
  void Free(std::size_t Count);

 private:
  rlimit Saved{};
  bool Lowered = false;
  bool IsFull = false;
  std::vector<int> Held;
};

/// Connects the blocking socket Socket, made before the fill, to Port on 127.0.0.1: the
/// connection completes in the listener's backlog and needs no new descriptor.
bool ConnectTo(int Socket, std::uint16_t Port);

}  // namespace icqtest
