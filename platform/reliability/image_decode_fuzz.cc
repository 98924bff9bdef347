// Whatever the bytes, decoding never crashes and never hands back a picture
// larger than the recogniser may take, or one whose pixels it does not hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The decoder opens files by name: an anonymous in-memory file gives the
  // bytes one without touching the disk.
  int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  auto image = platform::image::decodeFirstImage("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  if (!image) return 0;
  const auto& bitmap = image->bitmap;
  if (!platform::image::bitmapSizeAllowed(bitmap.width, bitmap.height)) std::abort();
  if (image->orientation < 1 || image->orientation > 8) std::abort();
  if (!bitmap.complete()) std::abort();
  return 0;
}
