/*
 * Loads a PDFium shared object and keeps one initialised set of its entry points for the process.
 * bind_pdfium resolves the functions without publishing them; initialize_pdfium starts the library
 * and stores the set in `initialized`, which pdfium_bindings reads. The mutex covers that pointer,
 * not the loading itself, so two threads may both bind, and the first to initialise wins.
 */
#include "engines/pdf/pdfium_binding.h"

#include <dlfcn.h>

#include <mutex>

namespace quorvanta::engines::pdf {
namespace {

std::mutex binding_mutex;
std::shared_ptr<const PdfiumApi> initialized;  // guarded by binding_mutex

}  // namespace

std::expected<std::shared_ptr<const PdfiumApi>, PdfiumBindingFailure> bind_pdfium(const std::string& object_path) {
  {
    std::lock_guard lock(binding_mutex);
    if (initialized) return std::unexpected(PdfiumBindingFailure{"PDFium bindings are already loaded in this process"});
  }
  ::dlerror();
  // RTLD_NOW makes unresolved functions fail here instead of at a later call, and RTLD_LOCAL keeps
  // the library's symbols out of lookups by objects loaded later.
  void* handle = ::dlopen(object_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(PdfiumBindingFailure{std::string("cannot load PDFium library: ") +
                                                (why != nullptr ? why : "unknown dynamic loader error")});
  }
  auto api = std::make_shared<PdfiumApi>();
#define QV_PDFIUM_BIND(name)                                                                        \
  api->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                          \
  if (api->name == nullptr) {                                                                       \
    ::dlclose(handle);                                                                              \
    return std::unexpected(PdfiumBindingFailure{"PDFium library lacks the entry point " #name});    \
  }
  // The first missing name closes the library and leaves the function. The two lookups after the
  // list have no such test, so a null there is kept. On success the handle stays open, since the
  // pointers lead into the library.
  QV_PDFIUM_ENTRY_POINTS(QV_PDFIUM_BIND)
#undef QV_PDFIUM_BIND
  api->QVPDF_ThreadSafeDocuments =
      reinterpret_cast<decltype(&::QVPDF_ThreadSafeDocuments)>(::dlsym(handle, "QVPDF_ThreadSafeDocuments"));
  api->QVPDF_SetStopCheck = reinterpret_cast<decltype(&::QVPDF_SetStopCheck)>(::dlsym(handle, "QVPDF_SetStopCheck"));
  return std::shared_ptr<const PdfiumApi>(std::move(api));
}

std::shared_ptr<const PdfiumApi> initialize_pdfium(std::shared_ptr<const PdfiumApi> api) {
  std::lock_guard lock(binding_mutex);
  if (initialized) return initialized;
  FPDF_LIBRARY_CONFIG config{};
  config.version = 2;
  api->FPDF_InitLibraryWithConfig(&config);
  initialized = std::move(api);
  return initialized;
}

std::shared_ptr<const PdfiumApi> pdfium_bindings() {
  std::lock_guard lock(binding_mutex);
  return initialized;
}

}  // namespace quorvanta::engines::pdf
