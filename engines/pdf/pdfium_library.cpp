/*
 * Loads PDFium once per process and hands out the guards under which it is used.
 * load_pdfium_library picks a candidate path and passes it to load_candidate, which checks,
 * hashes, binds and initialises the file under the discovery lock and then records the result for
 * later calls. A PdfiumHandle tracks its holders under its own mutex, and a Guard gives its hold
 * back through release. Both locks refuse further use once an exception unwinds through a holder.
 */
#include "engines/pdf/pdfium_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <vector>

#include "core/hash/sha256.h"
#include "platform/files/unique_fd.h"
#include "core/pdf/pdf_load.h"

#ifndef QV_PROJECT_VERSION
#define QV_PROJECT_VERSION "0"
#endif

namespace quorvanta::engines::pdf {
namespace fs = std::filesystem;
using core::Error;
using core::ErrorKind;

// The count of exceptions in flight is stored so that the destructor reacts just to new ones: a
// guard taken and dropped during unwinding goes from 1 to 1 and does not poison, while a throw
// under a guard goes from 0 to 1 and does.
PdfiumHandle::Guard::Guard(const PdfiumHandle* owner, bool shared)
    : owner_(owner), exceptions_(std::uncaught_exceptions()), shared_(shared) {}

PdfiumHandle::Guard::~Guard() {
  // A moved-from guard has no owner, so the lock is released once.
  if (owner_ == nullptr) return;
  owner_->release(shared_, std::uncaught_exceptions() > exceptions_);
}

void PdfiumHandle::release(bool shared, bool poison) const {
  {
    const std::lock_guard lock(mutex_);
    if (shared) {
      --sharers_;
    } else {
      held_ = false;
    }
    // Set under the mutex, so a waiter cannot miss it between testing its condition and going to
    // sleep.
    if (poison) poisoned_.store(true);
  }
  // Sharers and an exclusive waiter may all be waiting on the one condition.
  released_.notify_all();
}

std::optional<PdfiumHandle::Guard> PdfiumHandle::try_lock() const { return lock_within(std::chrono::nanoseconds(0)); }

std::optional<PdfiumHandle::Guard> PdfiumHandle::lock_within(std::chrono::nanoseconds wait) const {
  std::unique_lock lock(mutex_);
  // Poison ends the wait early; the test after the wait then refuses the lock.
  const auto free = [this] { return (!held_ && sharers_ == 0) || poisoned_.load(); };
  if (wait > std::chrono::nanoseconds(0)) {
    // A waiting exclusive caller keeps new sharers out: with 2 sharers inside, a third has to
    // wait, and once the count falls to 0 the exclusive caller can go in. A zero wait skips this
    // and holds nobody back.
    ++exclusive_waiting_;
    released_.wait_for(lock, wait, free);
    --exclusive_waiting_;
  }
  if (held_ || sharers_ > 0 || poisoned_.load()) {
    // Sharers held back while this waited may go on now that it gives up.
    if (exclusive_waiting_ == 0) released_.notify_all();
    return std::nullopt;
  }
  held_ = true;
  return Guard(this, false);
}

std::optional<PdfiumHandle::Guard> PdfiumHandle::lock_shared_within(std::chrono::nanoseconds wait) const {
  if (!thread_safe_documents_) return lock_within(wait);
  std::unique_lock lock(mutex_);
  // A waiting exclusive holder goes first, so that a stream of sharers
  // cannot keep it out.
  const auto free = [this] { return (!held_ && exclusive_waiting_ == 0) || poisoned_.load(); };
  if (wait > std::chrono::nanoseconds(0)) released_.wait_for(lock, wait, free);
  if (held_ || exclusive_waiting_ > 0 || poisoned_.load()) return std::nullopt;
  ++sharers_;
  return Guard(this, true);
}

std::string pdf_library_credit() {
  return "PDF: " + core::pdf_object_library_credit() + " / Quorvanta " QV_PROJECT_VERSION;
}

namespace {

// Filled in together at the end of the first successful load; until then library_path is empty.
struct Discovery {
  std::optional<fs::path> library_path;
  std::string description;
  std::shared_ptr<const PdfiumHandle> handle;
};

std::mutex discovery_mutex;
bool discovery_poisoned = false;  // guarded by discovery_mutex
Discovery& discovery() {
  static Discovery state;  // guarded by discovery_mutex
  return state;
}

// Holds the discovery lock; an exception unwinding through a load poisons it.
class DiscoveryLock {
 public:
  DiscoveryLock() : lock_(discovery_mutex), exceptions_(std::uncaught_exceptions()) {}
  ~DiscoveryLock() {
    // The destructor body runs before lock_ is destroyed, so the flag is written while the mutex
    // is still held.
    if (std::uncaught_exceptions() > exceptions_) discovery_poisoned = true;
  }
  DiscoveryLock(const DiscoveryLock&) = delete;
  DiscoveryLock& operator=(const DiscoveryLock&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

Error io_failure(std::string_view operation, const fs::path& path, int errnum) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errnum), false);
}

struct Loaded {
  std::string description;
  std::shared_ptr<const PdfiumHandle> handle;
};

core::Result<Loaded> load_candidate(const fs::path& candidate) {
  const std::string& text = candidate.native();
  if (text.empty() || text.front() != '/') {
    return std::unexpected(core::error_new(ErrorKind::InvalidOptions, "process PDF", candidate,
                                           "PDFium library must be an absolute file path"));
  }
  std::error_code ec;
  // Links and dot segments are resolved first, so two spellings of one path count as the same
  // library below.
  fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return std::unexpected(io_failure("locate PDFium library", candidate, ec.value()));

  DiscoveryLock lock;
  if (discovery_poisoned) {
    return std::unexpected(core::error_new(ErrorKind::DecodeFailed, "process PDF", candidate,
                                           "PDFium discovery lock is poisoned"));
  }
  Discovery& state = discovery();
  if (state.library_path) {
    // The stored handle is returned without opening or hashing the file again, so the description
    // stays that of the first load.
    if (*state.library_path == canonical) return Loaded{state.description, state.handle};
    return std::unexpected(core::error_new(ErrorKind::InvalidOptions, "process PDF", candidate,
                                           "PDFium is already initialized from another library; restart to change it"));
  }

  platform::UniqueFd file(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(io_failure("open PDFium library", canonical, errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return std::unexpected(io_failure("inspect PDFium library", canonical, errno));
  // The limit is inclusive: a file of exactly 536,870,912 bytes passes.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kPdfiumLibraryMaxBytes) {
    return std::unexpected(core::error_new(ErrorKind::InvalidOptions, "process PDF", canonical,
                                           "invalid PDFium library file or size"));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);

  core::Sha256 digest;
  std::vector<std::uint8_t> buffer(kPdfiumHashChunk);
  std::uint64_t count = 0;
  auto changed = [&] {
    return core::error_new(ErrorKind::SourceChanged, "process PDF", canonical, "PDFium library changed while hashing");
  };
  // Reads to the end and compares the total with the size from fstat. With full reads, a file of
  // 100,000 bytes arrives as 65,536 and 34,464. Growth stops the loop as soon as the total passes
  // the size, and a shortened file is caught after it.
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure("hash PDFium library", canonical, errno));
    }
    if (got == 0) break;
    digest.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    count += static_cast<std::uint64_t>(got);
    if (count > size) return std::unexpected(changed());
  }
  if (count != size) return std::unexpected(changed());

  // Bind the very file that was hashed, so a file replaced meanwhile cannot
  // be loaded under the digest shown.
  auto bound = bind_pdfium("/proc/self/fd/" + std::to_string(file.get()));
  if (!bound) {
    return std::unexpected(core::error_new(ErrorKind::UnsupportedInput, "process PDF", canonical,
                                           bound.error().description));
  }
  std::string description = pdf_library_credit() + "; PDFium " + canonical.string() + " (" + std::to_string(size) +
                            " bytes, SHA-256 " + core::sha256_hex(digest.finish()) + ")";
  auto api = initialize_pdfium(std::move(*bound));
  // Built after initialisation, because the constructor may call into the library.
  auto handle = std::make_shared<const PdfiumHandle>(std::move(api));
  // Recorded last: a load that returned an error earlier leaves library_path empty, so a later
  // call may try another file.
  state.library_path = canonical;
  state.description = description;
  state.handle = handle;
  return Loaded{std::move(description), std::move(handle)};
}

}  // namespace

PdfEngineState load_pdfium_library(const PdfiumLocations& locations, std::shared_ptr<const ocr::OcrService> ocr,
                                   const EnvironmentReader& getenv) {
  PdfEngineState engine;
  engine.ocr = std::move(ocr);
  std::optional<fs::path> candidate = locations.configured_path;
  if (!candidate && locations.use_environment) {
    // A variable that is set but empty still counts: it yields an empty path, which load_candidate
    // refuses, and the default path is not tried.
    if (const char* named = getenv("QUORVANTA_PDFIUM"); named != nullptr) {
      candidate = fs::path(named);
    } else if (const char* old = getenv("VELTRANE_PDFIUM"); old != nullptr) {
      candidate = fs::path(old);
    }
  }
  if (!candidate) candidate = locations.default_path;
  if (!candidate) {
    engine.description = pdf_library_credit() + "; no PDFium";
    engine.unavailable_reason = std::string(kPdfiumNotInstalled);
    return engine;
  }
  auto loaded = load_candidate(*candidate);
  if (!loaded) {
    // The failure becomes text in the state and pdfium stays null, which is what recover_pdf_text
    // tests.
    const std::string text = core::error_text(loaded.error());
    engine.description = pdf_library_credit() + "; " + text;
    engine.unavailable_reason = std::string(kPdfiumNotInstalled) + ": " + text;
    return engine;
  }
  engine.description = std::move(loaded->description);
  engine.pdfium = std::move(loaded->handle);
  return engine;
}

}  // namespace quorvanta::engines::pdf
