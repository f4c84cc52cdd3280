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
      root_(std::move(other.root_)),
      owned_(std::exchange(other.owned_, false)) {}

StagedOutputs& StagedOutputs::operator=(StagedOutputs&& other) noexcept {
  if (this != &other) {
    remove();
    entries = std::move(other.entries);
    limits = other.limits;
    root_ = std::move(other.root_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

void StagedOutputs::remove() {
  if (!owned_) return;
  owned_ = false;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);  // never follows links
}

}  // namespace quorvanta::core
