// validate_pptx_package over the input as the staged file, against the parts
// of a written one-slide package; resolve_relationship_target over the input
// split at its first NUL byte into owner and target.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engines/documents/pptx_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace documents = quorvanta::engines::documents;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split != std::string_view::npos) {
    const auto resolved = documents::resolve_relationship_target(input.substr(0, split), input.substr(split + 1));
    // A resolved name is never empty and never climbs: no empty, "." or ".." segment.
    if (resolved) {
      const std::string name = "/" + *resolved + "/";
      if (resolved->empty() || name.find("//") != std::string::npos || name.find("/./") != std::string::npos ||
          name.find("/../") != std::string::npos) {
        std::abort();
      }
    }
  }

  static const documents::PresentationPackage package = [] {
    const std::vector<documents::SlideSource> slides = {{"/nonexistent.jpg", 16, 9, {"Page 1"}}};
    return documents::write_pptx_package("t", 12192000, 6858000, slides, 1u << 24, "t.pdf").value();
  }();
  const int fd = ::memfd_create("pptx-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  quorvanta::core::IntakeLimits limits;
  limits.max_decode_alloc_bytes = 64u << 20;
  const documents::PptxValidationContext context{quorvanta::core::new_cancel_flag(), "t.pptx",
                                                 std::chrono::steady_clock::now() + std::chrono::seconds(5), {}};
  (void)documents::validate_pptx_package(fd, package, 8u << 20, limits, context);
  ::close(fd);
  return 0;
}
