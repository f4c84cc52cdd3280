// Guarded file mappings.
//
// A read-only mapping of a file that another program shortens while we read it
// turns every read past the new end into SIGBUS. A guarded range survives that:
// the fatal-signal hook (install_crash_log_hook) sees the fault lies inside a
// watched range, maps zero-filled pages over the rest of it, marks it cut and
// lets the read go on. The reader then sees zeros, and the job fails where it
// checks that its source is unchanged, never by a crash.
//
// Thread-safety: any thread may watch and release ranges; the hook reads the
// slots with atomics only.
#pragma once

#include <csignal>
#include <cstddef>

namespace quorvanta::core {

class MappingGuard {
 public:
  // Watches [begin, begin + size) rounded out to whole pages, installing the
  // fatal-signal hook when it is not yet in place. Inactive (watching
  // nothing) when every slot is taken: the caller then must not map.
  static MappingGuard watch(const void* begin, std::size_t size);

  MappingGuard() = default;
  MappingGuard(MappingGuard&& other) noexcept;
  MappingGuard& operator=(MappingGuard&& other) noexcept;
  MappingGuard(const MappingGuard&) = delete;
  MappingGuard& operator=(const MappingGuard&) = delete;
  ~MappingGuard();

  bool active() const { return slot_ >= 0; }
  // True once a read faulted inside the range and zero pages replaced its rest.
  bool cut() const;

 private:
  void release();
  int slot_ = -1;
};

// For the signal hook: when `info` is a SIGBUS inside a watched range, replaces
// the pages from the faulting one to the range's end with zero pages, marks the
// range cut and returns true. Async-signal-safe.
bool repair_guarded_fault(int signal, const siginfo_t* info);

}  // namespace quorvanta::core
