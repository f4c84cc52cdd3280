// A shared library opened when the program first needs it rather than at
// start: a run that never calls it never maps it, nor runs its load-time
// initialisers (the image codecs' take longer than many whole runs).
// The library is opened by the soname the build was made against and stays
// loaded until the process ends, since codecs keep process-wide state
// (plugin tables, worker pools) that outlives any one call.
//
// Thread-safety: both functions may be called from any thread; each user
// keeps its outcome in a function-local static, so it loads once.
#pragma once

#include <expected>
#include <string>

namespace quorvanta::platform {

class RuntimeLibrary {
 public:
  // Opens `soname` with every symbol bound at once; on failure the dynamic
  // loader's own words ("libjxl.so.0.7: cannot open shared object file: ...").
  static std::expected<RuntimeLibrary, std::string> open(const char* soname);

  // The address of `name`, or the loader's words when the library lacks it.
  std::expected<void*, std::string> symbol(const char* name) const;

  // Sets `slot` to the function `name`; the loader's words when it is missing.
  template <typename Function>
  std::expected<void, std::string> bind(const char* name, Function*& slot) const {
    const auto found = symbol(name);
    if (!found) return std::unexpected(found.error());
    slot = reinterpret_cast<Function*>(*found);
    return {};
  }

 private:
  explicit RuntimeLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;  // never closed (see above)
};

// A table of functions from `soname`: `bind_all(library, table)` fills it,
// one QV_RUNTIME_BIND per function, and answers the first failure.
template <typename Table, typename BindAll>
std::expected<Table, std::string> load_function_table(const char* soname, BindAll bind_all) {
  const auto library = RuntimeLibrary::open(soname);
  if (!library) return std::unexpected(library.error());
  Table table;
  if (const std::expected<void, std::string> bound = bind_all(*library, table); !bound) {
    return std::unexpected(bound.error());
  }
  return table;
}

}  // namespace quorvanta::platform

// Binds `table.name` from `library` unless an earlier bind of the same
// `bound` failed; for use inside a load_function_table binder, over an
// X-macro list of function names.
#define QV_RUNTIME_BIND(name) \
  if (bound) bound = library.bind(#name, table.name);

// One member per name of an X-macro list of functions, typed as the function
// its header declares: `struct Table { LIST(QV_RUNTIME_SLOT) };`.
#define QV_RUNTIME_SLOT(name) decltype(&::name) name = nullptr;

// Every function of LIST bound from `soname` into a `Table`, or the first
// failure; for a function-local static, so that it loads once.
#define QV_RUNTIME_LOAD(Table, soname, LIST)                                              \
  ::quorvanta::platform::load_function_table<Table>(                                     \
      soname, [](const ::quorvanta::platform::RuntimeLibrary& library, Table& table) {   \
        std::expected<void, std::string> bound;                                           \
        LIST(QV_RUNTIME_BIND)                                                             \
        return bound;                                                                     \
      })
