// Finding, fingerprinting and binding libpdfium.so, once per process, and the
// handle through which every PDFium call of the process passes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/error/result.h"
#include "engines/pdf/pdfium_binding.h"
#include "engines/pdf/pdfium_locations.h"
#include "ocr/ocr_service.h"

namespace quorvanta::engines::pdf {

inline constexpr std::uint64_t kPdfiumLibraryMaxBytes = 536'870'912;
inline constexpr std::size_t kPdfiumHashChunk = 65'536;

// The process's one initialised PDFium and the lock that serialises all use
// of it. A library that keeps distinct documents apart on different threads
// also lets holders of shared guards, each with documents of its own, work at
// once; an exclusive guard waits for them and keeps new ones waiting. PDFium
// has only the exclusive lock: a shared guard is an exclusive one there. A
// guard destroyed while an exception unwinds poisons the lock for the rest of
// the process.
class PdfiumHandle {
 public:
  explicit PdfiumHandle(std::shared_ptr<const PdfiumApi> api)
      : api_(std::move(api)),
        thread_safe_documents_(api_->QVPDF_ThreadSafeDocuments != nullptr &&
                               api_->QVPDF_ThreadSafeDocuments() != 0) {}
  PdfiumHandle(const PdfiumHandle&) = delete;
  PdfiumHandle& operator=(const PdfiumHandle&) = delete;

  const PdfiumApi& api() const { return *api_; }

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          exceptions_(other.exceptions_),
          shared_(other.shared_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class PdfiumHandle;
    Guard(const PdfiumHandle* owner, bool shared);
    const PdfiumHandle* owner_;
    int exceptions_;
    bool shared_;
  };

  // Takes the lock without waiting: a guard, or nothing when another holder
  // has it or the lock is poisoned (reported by `poisoned`).
  std::optional<Guard> try_lock() const;
  // Takes the lock, waiting at most `wait` for the holder to let it go: the
  // waiter wakes the moment it is released. Nothing when the wait ran out or
  // the lock is poisoned.
  std::optional<Guard> lock_within(std::chrono::nanoseconds wait) const;
  // As lock_within, for a holder whose calls touch only documents it opens
  // and closes itself under the guard.
  std::optional<Guard> lock_shared_within(std::chrono::nanoseconds wait) const;
  bool poisoned() const { return poisoned_.load(); }
  bool thread_safe_documents() const { return thread_safe_documents_; }

 private:
  void release(bool shared, bool poison) const;

  std::shared_ptr<const PdfiumApi> api_;
  const bool thread_safe_documents_;
  mutable std::mutex mutex_;  // guards held_, sharers_ and exclusive_waiting_
  mutable std::condition_variable released_;
  mutable bool held_ = false;
  mutable std::size_t sharers_ = 0;
  mutable std::size_t exclusive_waiting_ = 0;
  mutable std::atomic<bool> poisoned_{false};
};

// The `pdf` engine's state; built only by load_pdfium_library.
struct PdfEngineState {
  std::string description;
  std::string unavailable_reason;  // empty when PDFium is loaded
  std::shared_ptr<const ocr::OcrService> ocr;
  std::shared_ptr<const PdfiumHandle> pdfium;
};

inline constexpr std::string_view kPdfiumNotInstalled = "PDF rendering library is not installed";

// "PDF: qpdf <version> / Quorvanta <version>".
std::string pdf_library_credit();

using EnvironmentReader = std::function<const char*(const char*)>;

// Finds, checks, hashes, binds and initialises PDFium for `locations`; never
// fails: without PDFium the state says why. The first successful load fills
// the process's discovery state; later loads of the same library reuse it,
// loads of another one are refused until restart.
PdfEngineState load_pdfium_library(const PdfiumLocations& locations, std::shared_ptr<const ocr::OcrService> ocr,
                                   const EnvironmentReader& getenv = ::getenv);

}  // namespace quorvanta::engines::pdf
