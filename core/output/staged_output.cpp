/*
 * Ties staged files and folders to the objects that hold them, so that an unpublished one is
 * removed with its holder. Each holder pairs a path with a handle of the containing folder and an
 * ownership flag; destructor and move assignment both run remove(), which works through that
 * handle while the flag is set. Moving hands the flag over; release() and keep() clear it.
 */
#include "core/output/staged_output.h"

#include <system_error>
#include <variant>

#include "core/output/staging_removal.h"

namespace quorvanta::core {

std::uint64_t validator_weight(const OutputValidator& validator) {
  if (const auto* custom = std::get_if<CustomWithProgressValidator>(&validator)) {
    // A weight of 0 counts as 1, so the result is never below 1.
    return custom->weight == 0 ? 1 : custom->weight;
  }
  return 1;
}

StagedTempFile::StagedTempFile(std::filesystem::path path, platform::UniqueFd fd, platform::UniqueFd folder)
    : path_(std::move(path)), fd_(std::move(fd)), folder_(std::move(folder)), owned_(true) {
  if (!folder_.valid()) folder_ = open_staging_folder_handle(path_.parent_path());
}

StagedTempFile::~StagedTempFile() { remove(); }

// The source is left not owning, so its destructor removes nothing and the file keeps a single
// owner.
StagedTempFile::StagedTempFile(StagedTempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      folder_(std::move(other.folder_)),
      owned_(std::exchange(other.owned_, false)) {}

StagedTempFile& StagedTempFile::operator=(StagedTempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes first, while its path and folder handle are still here to find it.
    remove();
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    folder_ = std::move(other.folder_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void StagedTempFile::remove() {
  fd_.reset();
  if (owned_) remove_staged_entry(folder_, path_);
  owned_ = false;
  folder_.reset();
}

void StagedTempFile::release() {
  fd_.reset();
  folder_.reset();
  owned_ = false;
}

StagedOutputs::StagedOutputs(std::filesystem::path root, OutputLimits limits, platform::UniqueFd folder)
    : limits(limits), root_(std::move(root)), folder_(std::move(folder)), owned_(true) {
  if (!folder_.valid()) folder_ = open_staging_folder_handle(root_.parent_path());
}

StagedOutputs::~StagedOutputs() { remove(); }

StagedOutputs::StagedOutputs(StagedOutputs&& other) noexcept
    : entries(std::move(other.entries)),
      limits(other.limits),
      validation_threads(other.validation_threads),
      root_(std::move(other.root_)),
      folder_(std::move(other.folder_)),
      owned_(std::exchange(other.owned_, false)),
      entry_keys_(std::move(other.entry_keys_)),
      indexed_(std::exchange(other.indexed_, 0)) {}

StagedOutputs& StagedOutputs::operator=(StagedOutputs&& other) noexcept {
  if (this != &other) {
    remove();
    entries = std::move(other.entries);
    limits = other.limits;
    validation_threads = other.validation_threads;
    root_ = std::move(other.root_);
    folder_ = std::move(other.folder_);
    owned_ = std::exchange(other.owned_, false);
    entry_keys_ = std::move(other.entry_keys_);
    indexed_ = std::exchange(other.indexed_, 0);
  }
  return *this;
}

namespace {

// Equal for two relative paths exactly when their components are equal
// (components of a relative path hold no "/").
std::string entry_key(const std::filesystem::path& relative) {
  std::string key;
  for (const auto& component : relative) {
    key += component.native();
    // The closing slash keeps components apart: "a/b" and "a//b" both give "a/b/", while "ab"
    // gives "ab/".
    key += '/';
  }
  return key;
}

}  // namespace

bool StagedOutputs::has_entry(const std::filesystem::path& relative) {
  // Indexes what was appended since the last call. Entries already counted are not read again, so
  // the list may grow at its end but must not be reordered or edited in place.
  for (; indexed_ < entries.size(); ++indexed_) entry_keys_.insert(entry_key(entries[indexed_].path));
  return entry_keys_.contains(entry_key(relative));
}

void StagedOutputs::remove() {
  if (owned_) remove_staged_entry(folder_, root_);
  owned_ = false;
  folder_.reset();
}

}  // namespace quorvanta::core
