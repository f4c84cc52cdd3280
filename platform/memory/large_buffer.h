// Large zeroed buffers (decoded images, whole files read into memory).
//
// A fresh buffer of tens of megabytes is touched page by page, and each first
// touch is a page fault; on virtual machines a fault costs microseconds, so
// filling 32 MiB spends more time in faults than in copying. Buffers of a few
// megabytes and more are backed by huge pages where the kernel allows it on
// request (transparent huge pages in "madvise" mode): one fault per 2 MiB.
#pragma once

#include <cstddef>
#include <vector>

namespace quorvanta::platform {

// Asks for huge pages over the whole 2 MiB-aligned pages inside
// [data, data + bytes). Only advice: nothing changes where the kernel says no.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

// Faults in the fresh pages of [data, data + bytes) from several threads at
// once when the range is large (tens of megabytes), so that the kernel
// zeroes them side by side instead of on the one thread that fills the
// buffer. Writes a zero byte to each page; nothing happens below the size
// where threads pay off, or where threads cannot be started.
void fault_in_pages(void* data, std::size_t bytes) noexcept;

// Gives the whole pages inside [data, data + bytes) back to the system; they
// read as zero afterwards. Only for memory nothing reads again but as zeros.
// The number of bytes given back (0 where the range holds no whole page or
// the kernel refused).
std::size_t return_whole_pages(void* data, std::size_t bytes) noexcept;

// A vector of `count` value-initialised elements, advised as above and its
// pages faulted in before the elements are written.
template <typename T>
std::vector<T> large_zeroed_vector(std::size_t count) {
  std::vector<T> buffer;
  buffer.reserve(count);
  advise_huge_pages(buffer.data(), count * sizeof(T));
  fault_in_pages(buffer.data(), count * sizeof(T));
  buffer.resize(count);
  return buffer;
}

}  // namespace quorvanta::platform
