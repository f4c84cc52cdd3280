#include "core/output/staged_output.h"

#include <unistd.h>

#include <system_error>
#include <variant>

namespace quorvanta::core {

std::uint64_t validator_weight(const OutputValidator& validator) {
  if (const auto* custom = std::get_if<CustomWithProgressValidator>(&validator)) {
    return custom->weight == 0 ? 1 : custom->weight;
  }
  return 1;
}

StagedTempFile::StagedTempFile(std::filesystem::path path, platform::UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd)), owned_(true) {}

StagedTempFile::~StagedTempFile() {
  fd_.reset();
  if (owned_) ::unlink(path_.c_str());
}

StagedTempFile::StagedTempFile(StagedTempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      owned_(std::exchange(other.owned_, false)) {}

StagedTempFile& StagedTempFile::operator=(StagedTempFile&& other) noexcept {
  if (this != &other) {
    fd_.reset();
    if (owned_) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void StagedTempFile::release() {
  fd_.reset();
  owned_ = false;
}

StagedOutputs::StagedOutputs(std::filesystem::path root, OutputLimits limits)
    : limits(limits), root_(std::move(root)), owned_(true) {}

StagedOutputs::~StagedOutputs() { remove(); }

StagedOutputs::StagedOutputs(StagedOutputs&& other) noexcept
    : entries(std::move(other.entries)),
      limits(other.limits),
      validation_threads(other.validation_threads),
      root_(std::move(other.root_)),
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
    key += '/';
  }
  return key;
}

}  // namespace

bool StagedOutputs::has_entry(const std::filesystem::path& relative) {
  for (; indexed_ < entries.size(); ++indexed_) entry_keys_.insert(entry_key(entries[indexed_].path));
  return entry_keys_.contains(entry_key(relative));
}

void StagedOutputs::remove() {
  if (!owned_) return;
  owned_ = false;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);  // never follows links
}

}  // namespace quorvanta::core
