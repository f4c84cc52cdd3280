/*
 * Makes names by hashing a 12-byte message, the process id followed by a counter value, under two
 * 64-bit keys. Each thread draws its own keys on its first call, while the counter is shared by
 * the threads of the process. Whether a name is free on disk is not looked up here; the code that
 * renames to it finds out.
 */
#include "platform/files/private_name.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

namespace quorvanta::platform {

namespace {

// b must lie between 1 and 63: with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// Reads n bytes, at most 8, lowest first: 0x01 0x02 gives 0x0201, and n = 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return value;
}

std::atomic<std::uint64_t> name_sequence{0};

struct ThreadKeys {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  bool ready = false;
};

// Keys from the kernel's random source. Should it fail, the keys stay partly
// zero: names still never repeat (the sequence number), they only become
// easier to foresee, and a foreseen name is merely skipped (renames never
// replace).
void fill_random(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < size) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop continues from
    // what has arrived.
    const ssize_t got = ::getrandom(bytes + done, size - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return;
    }
  }
}

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t length = data.size();
  std::size_t offset = 0;
  for (; offset + 8 <= length; offset += 8) {
    const std::uint64_t m = load_le(bytes + offset, 8);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The last block holds the 0 to 7 left-over bytes and, in its top byte, the length. The 12-byte
  // message of private_name leaves 4 bytes and sets that byte to 0x0c.
  const std::uint64_t last =
      load_le(bytes + offset, length - offset) | (static_cast<std::uint64_t>(length & 0xff) << 56);
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string private_name(std::string_view prefix) {
  thread_local ThreadKeys keys;
  if (!keys.ready) {
    std::uint64_t drawn[2] = {0, 0};
    fill_random(drawn, sizeof drawn);
    keys = {drawn[0], drawn[1], true};
  }
  const auto pid = static_cast<std::uint32_t>(::getpid());
  // Relaxed order is enough: only the distinct value matters, and no other data is published
  // through the counter.
  const std::uint64_t sequence = name_sequence.fetch_add(1, std::memory_order_relaxed);
  unsigned char message[12];
  for (int i = 0; i < 4; ++i) {
    message[i] = static_cast<unsigned char>(pid >> (8 * i));
  }
  for (int i = 0; i < 8; ++i) {
    message[4 + i] = static_cast<unsigned char>(sequence >> (8 * i));
  }
  const std::uint64_t value =
      siphash13(keys.k0, keys.k1, std::string_view(reinterpret_cast<const char*>(message), 12));
  // The next name of this thread is hashed under a changed key as well as a new sequence number.
  keys.k0 += 1;
  return fmt::format("{}-{:016x}", prefix, value);
}

IoResult<EntryRoute> route_private_name_entry(const EntryRoute& entry, bool recovery) {
  // The result has guarded removal set whatever `entry` says, because route_child_entry sets it.
  return route_child_entry(entry.directory(),
                           private_name(recovery ? kRecoveryPrefix : kRemovalPrefix));
}

}  // namespace quorvanta::platform
