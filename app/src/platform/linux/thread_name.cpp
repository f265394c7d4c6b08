#include "platform/thread_name.h"

#include <pthread.h>

namespace quorvel::platform {
namespace {

// The kernel keeps 16 bytes including the terminating NUL.
constexpr std::size_t kKernelNameBytes = 15;

thread_local std::string full_name;

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Cut where a character starts, so the kernel's copy is never broken UTF-8.
std::string kernel_name(std::string_view name) {
  if (name.size() <= kKernelNameBytes) {
    return std::string(name);
  }
  std::size_t cut = kKernelNameBytes;
  while (cut > 0 && is_utf8_continuation(name[cut])) {
    --cut;
  }
  return std::string(name.substr(0, cut));
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  full_name = std::string(name);
  pthread_setname_np(pthread_self(), kernel_name(name).c_str());
}

std::string current_thread_name() { return full_name; }

}  // namespace quorvel::platform
