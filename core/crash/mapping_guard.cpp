/*
 * Keeps a fixed table of watched address ranges that normal threads fill and the fatal-signal hook
 * searches. A guard owns one slot from watch until its release; a SIGBUS inside that range puts
 * zero pages over the rest and sets the slot's cut mark, which the owner can then query.
 */
#include "core/crash/mapping_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "core/crash/panic.h"

namespace quorvanta::core {

namespace {

struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};

// More mapped sources than jobs ever hold at once.
std::array<Slot, 512> g_slots;

std::uintptr_t page_size() {
  // watch calls this before it claims a slot, so the value is already computed when the signal
  // hook needs it.
  static const std::uintptr_t size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

MappingGuard MappingGuard::watch(const void* begin, std::size_t size) {
  install_crash_log_hook();
  const std::uintptr_t page = page_size();
  const auto first = reinterpret_cast<std::uintptr_t>(begin) / page * page;
  // With 4096-byte pages, begin 0x10000 and size 5000 give the range 0x10000 to 0x12000.
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(begin) + size + page - 1) / page * page;
  MappingGuard guard;
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    bool expected = false;
    // The exchange lets just one thread claim a free slot. If none is free, slot_ stays -1 and the
    // guard is inactive.
    if (!g_slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    g_slots[i].cut.store(false, std::memory_order_relaxed);
    g_slots[i].begin.store(first, std::memory_order_relaxed);
    g_slots[i].end.store(last, std::memory_order_release);
    guard.slot_ = static_cast<int>(i);
    break;
  }
  return guard;
}

MappingGuard::MappingGuard(MappingGuard&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

MappingGuard& MappingGuard::operator=(MappingGuard&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

MappingGuard::~MappingGuard() { release(); }

bool MappingGuard::cut() const {
  // Ask before the guard is released or moved from; without a slot the answer is false.
  return slot_ >= 0 && g_slots[static_cast<std::size_t>(slot_)].cut.load(std::memory_order_acquire);
}

void MappingGuard::release() {
  if (slot_ < 0) return;
  Slot& slot = g_slots[static_cast<std::size_t>(slot_)];
  // With end at 0 no address matches. The slot is given up last, so these stores cannot overwrite
  // a new owner's range.
  slot.end.store(0, std::memory_order_release);
  slot.begin.store(0, std::memory_order_release);
  slot.taken.store(false, std::memory_order_release);
  slot_ = -1;
}

bool repair_guarded_fault(int signal, const siginfo_t* info) {
  if (signal != SIGBUS || info == nullptr) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : g_slots) {
    if (!slot.taken.load(std::memory_order_acquire)) continue;
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (address < begin || address >= end) continue;
    // For a fault at 0x11234 in a range ending at 0x12000, one page from 0x11000 is replaced;
    // earlier pages keep the file's content. MAP_FIXED replaces whatever is mapped there, so a
    // watch must not outlive its mapping.
    const std::uintptr_t from = address / page_size() * page_size();
    void* zeros = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) return false;
    slot.cut.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

}  // namespace quorvanta::core
