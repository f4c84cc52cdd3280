/*
 * Exercises how a PDFium library is chosen, checked and bound, and how access to it is shared
 * between threads. Loading tests pass explicit locations and a made-up environment to
 * load_pdfium_library, then read either a handle or the reason there is none. Binding is
 * process-wide: once a library is loaded, later loads in this process must name the same file,
 * which is why the tests share one library path. The locking tests build their own PdfiumHandle
 * over those bindings, so a load has to come first and the shared handle keeps its state.
 */
#include "engines/pdf/pdfium_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/hash/sha256.h"
#include "tests/engines/pdf/pdf_test_support.h"

namespace quorvanta::engines::pdf {
namespace {
namespace fs = std::filesystem;

// The reader returns pointers into the map, so the map sits behind a shared_ptr captured by the
// lambda: copies of the reader use the same strings, and these live as long as any copy does. An
// absent name gives nullptr and an empty value gives "", a difference the "empty" case below
// depends on.
EnvironmentReader env_of(std::map<std::string, std::string> values) {
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(values));
  return [shared](const char* name) -> const char* {
    auto found = shared->find(name);
    return found == shared->end() ? nullptr : found->second.c_str();
  };
}

const std::string kNotInstalled = "PDF rendering library is not installed";

TEST(PdfiumLibrary, NoLocationGivesNoPdfium) {
  // The three fields are the configured path, the default path and whether the environment may be
  // consulted. Here it may, but it holds nothing.
  auto engine = load_pdfium_library(PdfiumLocations{std::nullopt, std::nullopt, true}, nullptr, env_of({}));
  EXPECT_EQ(engine.unavailable_reason, kNotInstalled);
  EXPECT_EQ(engine.description, pdf_library_credit() + "; no PDFium");
  EXPECT_TRUE(engine.description.starts_with("PDF: qpdf "));
  EXPECT_EQ(engine.pdfium, nullptr);
}

TEST(PdfiumLibrary, EnvironmentOrderAndRelativePaths) {
  const std::string library = quorvanta::testing::pdfium_library_path();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool use_environment;
    std::string reason_end;
  };
  // A variable that is set decides, even when its value is unusable: the relative and the empty
  // value are reported although VELTRANE_PDFIUM names a good library. VELTRANE_PDFIUM counts only
  // when QUORVANTA_PDFIUM is absent. In the last case a good path is passed over because the
  // environment is switched off.
  const Case cases[] = {
      {"relative", {{"QUORVANTA_PDFIUM", "lib/libpdfium.so"}, {"VELTRANE_PDFIUM", library}}, true,
       "'lib/libpdfium.so': InvalidOptions: PDFium library must be an absolute file path"},
      {"empty", {{"QUORVANTA_PDFIUM", ""}, {"VELTRANE_PDFIUM", library}}, true,
       ": InvalidOptions: PDFium library must be an absolute file path"},
      {"older variable", {{"VELTRANE_PDFIUM", "relative.so"}}, true,
       "'relative.so': InvalidOptions: PDFium library must be an absolute file path"},
      {"environment ignored", {{"QUORVANTA_PDFIUM", library}}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = load_pdfium_library(PdfiumLocations{std::nullopt, std::nullopt, c.use_environment}, nullptr,
                                      env_of(c.env));
    EXPECT_EQ(engine.pdfium, nullptr);
    // An empty reason_end marks the case where no location was considered, so the bare message is
    // expected without a cause.
    if (c.reason_end.empty()) {
      EXPECT_EQ(engine.unavailable_reason, kNotInstalled);
    } else {
      EXPECT_TRUE(engine.unavailable_reason.starts_with(kNotInstalled + ": process PDF"))
          << engine.unavailable_reason;
      EXPECT_TRUE(engine.unavailable_reason.ends_with(c.reason_end)) << engine.unavailable_reason;
      // The description carries the cause without the general message; the 2 skips the ": "
      // between them.
      EXPECT_EQ(engine.description, pdf_library_credit() + "; " + engine.unavailable_reason.substr(kNotInstalled.size() + 2));
    }
  }
}

TEST(PdfiumLibrary, RefusesFilesThatAreNoLibrary) {
  quorvanta::testing::TempDir dir;
  const fs::path sparse = dir.path() / "huge.so";
  { std::ofstream(sparse).put('\0'); }
  // Growing a one-byte file by resizing reaches the limit without writing the data. This one is a
  // single byte too large; the next is exactly at the limit, so the pair pins down the boundary.
  fs::resize_file(sparse, kPdfiumLibraryMaxBytes + 1);
  const fs::path largest = dir.path() / "largest.so";
  { std::ofstream(largest).put('\0'); }
  fs::resize_file(largest, kPdfiumLibraryMaxBytes);
  const fs::path text = dir.path() / "text.so";
  { std::ofstream(text) << "not a shared object\n"; }
  struct Case {
    fs::path path;
    std::string detail;
  };
  // The expected texts tell the stages apart: a directory and an oversized file fail the file
  // check, a missing path fails earlier while being located, and the text file gets as far as
  // loading.
  const Case cases[] = {
      {dir.path(), "InvalidOptions: invalid PDFium library file or size"},
      {sparse, "InvalidOptions: invalid PDFium library file or size"},
      {dir.path() / "missing.so", "locate PDFium library"},
      {text, "UnsupportedInput: cannot load PDFium library"},
      // The largest size passes the check and is hashed; binding refuses it.
      {largest, "UnsupportedInput: cannot load PDFium library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto engine = load_pdfium_library(PdfiumLocations{c.path, std::nullopt, false}, nullptr, env_of({}));
    EXPECT_EQ(engine.pdfium, nullptr);
    EXPECT_NE(engine.unavailable_reason.find(c.detail), std::string::npos) << engine.unavailable_reason;
  }
}

TEST(PdfiumLibrary, LoadsOnceThroughLinksAndRefusesAnotherLibrary) {
  // The path is made canonical because the description names the resolved file, not the link it
  // was reached by.
  const fs::path library = fs::canonical(quorvanta::testing::pdfium_library_path());
  quorvanta::testing::TempDir dir;
  const fs::path link = dir.path() / "link.so";
  fs::create_symlink(library, link);

  // The configured path wins over the variable and the default.
  auto first = load_pdfium_library(PdfiumLocations{link, fs::path("/nonexistent.so"), true}, nullptr,
                                   env_of({{"QUORVANTA_PDFIUM", "relative"}}));
  ASSERT_NE(first.pdfium, nullptr) << first.description;
  EXPECT_TRUE(first.unavailable_reason.empty());
  // The digest is computed here independently, so the description must show the size and hash of
  // the file that was really loaded.
  const auto digest = core::sha256_file(library);
  ASSERT_TRUE(digest);
  EXPECT_EQ(first.description, pdf_library_credit() + "; PDFium " + library.string() + " (" +
                                   std::to_string(fs::file_size(library)) + " bytes, SHA-256 " +
                                   core::sha256_hex(*digest) + ")");

  auto second = load_pdfium_library(PdfiumLocations{std::nullopt, std::nullopt, true}, nullptr,
                                    env_of({{"QUORVANTA_PDFIUM", library.string()}}));
  // Equal pointers show that the second load, by variable and without the link, returned the
  // existing handle.
  EXPECT_EQ(second.pdfium, first.pdfium);
  EXPECT_EQ(second.description, first.description);

  // The copy has the same bytes under another path, and is refused all the same: a library is
  // identified by its file, not its content.
  const fs::path copy = dir.path() / "other.so";
  fs::copy_file(library, copy);
  auto other = load_pdfium_library(PdfiumLocations{std::nullopt, copy, false}, nullptr, env_of({}));
  EXPECT_EQ(other.pdfium, nullptr);
  EXPECT_TRUE(other.unavailable_reason.ends_with(
      "InvalidOptions: PDFium is already initialized from another library; restart to change it"))
      << other.unavailable_reason;
}

TEST(PdfiumLibrary, GuardReleasedByUnwindingPoisonsTheLock) {
  auto engine = load_pdfium_library(PdfiumLocations{quorvanta::testing::pdfium_library_path(), std::nullopt, false}, nullptr,
                                    env_of({}));
  // The bindings used next exist only after a successful load, so the test stops here without one.
  ASSERT_NE(engine.pdfium, nullptr);
  // A handle of its own, so the process's shared one stays usable.
  PdfiumHandle handle(pdfium_bindings());
  {
    auto guard = handle.try_lock();
    ASSERT_TRUE(guard);
    // A second attempt on the same thread comes back empty instead of blocking or nesting.
    EXPECT_FALSE(handle.try_lock());
  }
  // The temporary guard is released at the end of the statement. That it can be taken at all shows
  // that an ordinary release does not poison the handle.
  EXPECT_TRUE(handle.try_lock());
  try {
    // The guard has to be declared inside the try block, so that its destructor runs during
    // unwinding, before the handler is entered.
    auto guard = handle.try_lock();
    throw std::runtime_error("fault while rendering");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(handle.poisoned());
  // Poisoning lasts: the guard is gone, yet the lock is still refused.
  EXPECT_FALSE(handle.try_lock());
}

// Stands in for the library's own function; a nonzero result is the promise that documents are
// kept apart.
int documents_kept_apart() { return 1; }

// A handle over the process's bindings, with or without the promise that
// distinct documents may be drawn on several threads at once.
PdfiumHandle handle_with(bool thread_safe) {
  auto engine = load_pdfium_library(PdfiumLocations{quorvanta::testing::pdfium_library_path(), std::nullopt, false},
                                    nullptr, env_of({}));
  // EXPECT is used because ASSERT needs a function returning void.
  EXPECT_NE(engine.pdfium, nullptr);
  // The table of functions is copied before it is changed, so the process's shared bindings keep
  // their own entry. A null entry represents a library that lacks the function.
  auto api = std::make_shared<PdfiumApi>(*pdfium_bindings());
  api->QVPDF_ThreadSafeDocuments = thread_safe ? &documents_kept_apart : nullptr;
  return PdfiumHandle(std::move(api));
}

TEST(PdfiumLibrary, OurLibraryKeepsDocumentsApartAndPdfiumDoesNot) {
  auto engine = load_pdfium_library(PdfiumLocations{quorvanta::testing::pdfium_library_path(), std::nullopt, false},
                                    nullptr, env_of({}));
  ASSERT_NE(engine.pdfium, nullptr);
  // This asks the real environment, not a made-up one: the promise is expected exactly when
  // QUORVANTA_PDFIUM is not set for the test run.
  EXPECT_EQ(engine.pdfium->thread_safe_documents(), std::getenv("QUORVANTA_PDFIUM") == nullptr);
  EXPECT_FALSE(handle_with(false).thread_safe_documents());
}

TEST(PdfiumLibrary, SharedGuardsMeetOnlyWhereDocumentsAreKeptApart) {
  {
    // Without the promise a shared guard excludes other sharers too, just as an exclusive one
    // would. A wait of zero makes each call a single attempt.
    PdfiumHandle handle = handle_with(false);
    auto first = handle.lock_shared_within(std::chrono::nanoseconds(0));
    ASSERT_TRUE(first);
    EXPECT_FALSE(handle.lock_shared_within(std::chrono::nanoseconds(0)));
    EXPECT_FALSE(handle.try_lock());
  }
  PdfiumHandle handle = handle_with(true);
  {
    auto first = handle.lock_shared_within(std::chrono::nanoseconds(0));
    auto second = handle.lock_shared_within(std::chrono::nanoseconds(0));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // An exclusive holder waits for every sharer.
    EXPECT_FALSE(handle.try_lock());
    { auto moved = std::move(*first); }
    // The moved guard has given up its share, but the second sharer still holds one. Moving must
    // also leave the first guard empty: it is destroyed at the end of the block and may not
    // release a share again.
    EXPECT_FALSE(handle.try_lock());
  }
  {
    // Succeeds only if both shares were returned exactly once by the block above.
    auto exclusive = handle.try_lock();
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(handle.lock_shared_within(std::chrono::nanoseconds(0)));
  }
  EXPECT_TRUE(handle.lock_shared_within(std::chrono::nanoseconds(0)));
}

TEST(PdfiumLibrary, WaitingExclusiveHolderKeepsNewSharersOutAndGetsItsTurn) {
  PdfiumHandle handle = handle_with(true);
  auto sharer = handle.lock_shared_within(std::chrono::nanoseconds(0));
  ASSERT_TRUE(sharer);
  std::atomic<bool> got{false};
  // The thread is declared after the handle, the sharer and the flag it uses, so it would be
  // joined before they are destroyed. It takes the guard and drops it within the one statement.
  std::jthread exclusive([&] { got = handle.lock_within(std::chrono::seconds(30)).has_value(); });
  // Once the exclusive holder waits, a new sharer is turned away.
  bool turned_away = false;
  // The thread may not be waiting yet, so the attempt is repeated about once a millisecond, up to
  // 3000 times. A guard obtained too early is dropped at the end of its round. Since the first
  // sharer still holds on, a refusal can only come from the waiting exclusive holder.
  for (int i = 0; i < 3000 && !turned_away; ++i) {
    auto late = handle.lock_shared_within(std::chrono::nanoseconds(0));
    turned_away = !late;
    if (!turned_away) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(turned_away);
  // The share must be returned before the join; otherwise the thread would wait out its 30 seconds
  // and report failure.
  sharer.reset();
  exclusive.join();
  EXPECT_TRUE(got);
  // Let go, it lets sharers in again.
  EXPECT_TRUE(handle.lock_shared_within(std::chrono::nanoseconds(0)));
}

}  // namespace
}  // namespace quorvanta::engines::pdf
