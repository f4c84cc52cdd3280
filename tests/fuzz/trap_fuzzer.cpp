// A throwaway fuzz target for the corpus driver's own test: it traps on any
// input that starts with "trap" and accepts everything else.
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("trap")) __builtin_trap();
  return 0;
}
