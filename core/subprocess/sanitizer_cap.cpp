/*
 * Replaces the address-space cap of a child built with AddressSanitizer by limits written into its
 * ASAN_OPTIONS. sanitizer_memory_cap first asks whether this build and the program both use the
 * sanitizer; the second answer comes from reading the program's ELF dynamic section directly,
 * without running it.
 */
#include "core/subprocess/sanitizer_cap.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/files/unique_fd.h"

namespace quorvanta::core {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Freed blocks the sanitizer holds back count as resident; a small
// quarantine keeps the cap close to what the helper itself uses.
constexpr int kQuarantineMiB = 64;
// These bounds keep the header fields of an arbitrary file from deciding how much is allocated and
// read.
constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxDynamicEntries = 4096;
constexpr std::size_t kMaxNameBytes = 256;

void inherit(CommandEnv& env, const char* name) {
  // A value already in the child's environment wins over the parent's, even when it is empty.
  if (env.contains(name)) return;
  if (const char* value = std::getenv(name); value != nullptr && *value != '\0') env[name] = value;
}

template <class T>
bool read_at(int fd, std::uint64_t offset, T* out, std::size_t count = 1) {
  const std::size_t bytes = sizeof(T) * count;
  // A short read counts as failure, so a truncated file is treated as not linked.
  return ::pread(fd, out, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
}

// The file offset of a virtual address inside one of the loaded segments.
std::optional<std::uint64_t> file_offset(const std::vector<Elf64_Phdr>& segments, std::uint64_t address) {
  for (const Elf64_Phdr& segment : segments) {
    // Comparing before subtracting keeps the unsigned difference from wrapping. With p_vaddr
    // 0x1000, p_offset 0x400 and p_filesz 0x200, address 0x1080 maps to 0x480, while 0x1200 lies
    // past the bytes stored in the file.
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz) {
      return segment.p_offset + (address - segment.p_vaddr);
    }
  }
  return std::nullopt;
}

}  // namespace

bool sanitizer_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

bool links_address_sanitizer(const std::filesystem::path& program) {
  const platform::UniqueFd fd(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  Elf64_Ehdr header{};
  if (!read_at(fd.get(), 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) ||
      header.e_phnum > kMaxSegments) {
    return false;
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!read_at(fd.get(), header.e_phoff, segments.data(), segments.size())) return false;
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_DYNAMIC) continue;
    const std::size_t count = std::min<std::size_t>(segment.p_filesz / sizeof(Elf64_Dyn), kMaxDynamicEntries);
    std::vector<Elf64_Dyn> entries(count);
    if (!read_at(fd.get(), segment.p_offset, entries.data(), entries.size())) return false;
    std::optional<std::uint64_t> strings;
    // DT_NEEDED holds an offset into the string table, so the table is located in a pass of its
    // own, whatever the order of the entries.
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag == DT_STRTAB) strings = file_offset(segments, entry.d_un.d_ptr);
    }
    if (!strings) return false;
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag != DT_NEEDED) continue;
      char name[kMaxNameBytes] = {};
      // One byte is left unread so that the name stays zero-terminated; a short read is fine here,
      // as the name may sit near the end of the file.
      const ssize_t got = ::pread(fd.get(), name, sizeof name - 1, static_cast<off_t>(*strings + entry.d_un.d_val));
      if (got > 0 && std::string_view(name).starts_with("libasan.so")) return true;
    }
  }
  return false;
}

bool sanitizer_memory_cap(CommandEnv& env, const std::filesystem::path& program, std::uint64_t bytes) {
  // Both tests come before the first change to `env`, which a false result must leave untouched.
  if (!sanitizer_build() || !links_address_sanitizer(program)) return false;
  inherit(env, "ASAN_OPTIONS");
  inherit(env, "LSAN_OPTIONS");
  inherit(env, "UBSAN_OPTIONS");
  // 512 MiB gives a soft limit of 512 and a hard one of 1024. Less than 1 MiB rounds up to 1,
  // because the sanitizer takes 0 as no limit.
  const std::uint64_t mib = std::max<std::uint64_t>(1, bytes / kMiB);
  std::string& options = env["ASAN_OPTIONS"];
  // The sanitizer parses options from left to right, so the cap, added last, overrides an earlier
  // setting of the same name.
  if (!options.empty()) options += ':';
  options += fmt::format("soft_rss_limit_mb={}:hard_rss_limit_mb={}:allocator_may_return_null=1:quarantine_size_mb={}",
                         mib, 2 * mib, kQuarantineMiB);
  return true;
}

}  // namespace quorvanta::core
