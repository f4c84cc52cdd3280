/*
 * Turns a drop into a core operation plan or into the sentence the user reads. A drop passes the
 * destination probe, the registry lookup, the swap to an offered conversion and the core planner
 * in that order, and the first refusal ends it. A single record already in hand goes straight to
 * the planner. The atomic probe counter is the only state the calls share here, so they may
 * overlap.
 */
#include "desktop/inputs/plan_dropped.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>

#include "core/catalog/operation_catalog.h"
#include "core/error/error.h"
#include "core/error/utf8.h"
#include "core/ranking/rank_actions.h"
#include "core/texts/error_kind_text.h"

namespace quorvanta::desktop::inputs {
namespace {

constexpr int kProbeAttempts = 16;
std::atomic<std::uint64_t> g_probe_counter{0};

// The format counts only for the two file kinds: Files as jpg and Files as png differ. Any other
// kind matches on the kind alone.
bool same_output(const core::OperationRecord& a, const core::OperationRecord& b) {
  if (a.output_kind != b.output_kind) return false;
  if (a.output_kind == core::OutputKind::Files || a.output_kind == core::OutputKind::FilesInFolder) {
    return a.output_format == b.output_format;
  }
  return true;
}

}  // namespace

std::string inspect_destination_label(const Path& folder) {
  Path name = folder.filename();
  // A path ending in a slash, and the root itself, have no last component, so the whole path is
  // shown instead of an empty name.
  if (name.empty() || name == "." || name == "..") name = folder;
  return fmt::format("Couldn’t save to “{}”: the folder isn’t available. Choose another folder in Settings.",
                     core::utf8_lossy(name.string()));
}

bool destination_writable(const Path& folder) {
  struct stat status {};
  // stat follows links, so a link to a folder passes as a folder.
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    // Each call takes its own number, so threads of this process never try the same name, and the
    // process id keeps other processes apart.
    const std::uint64_t n = g_probe_counter.fetch_add(1);
    const Path probe = folder / fmt::format(".wheel-access-{}-{}", ::getpid(), n);
    // O_EXCL makes the open fail on a name that exists, so the unlink below can only hit a file
    // created here. A taken name moves on to the next number; any other error means the folder
    // can't be written.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    return ::unlink(probe.c_str()) == 0;
  }
  return false;
}

std::string substitute_offered_conversion(const std::string& operation,
                                          const std::vector<core::IntakeRecord>& records,
                                          const core::EngineRegistry& engines) {
  const core::OperationRecord* dropped = core::find_operation(operation);
  // An unknown id is handed back unchanged as well, which leaves its refusal to the planner.
  if (dropped == nullptr || dropped->op_class != core::OperationClass::Convert) return operation;
  const core::RankedActions offered = core::selection_entries(records, engines);
  // The first match wins, so an offered conversion goes before a tool, and a tool before an
  // action.
  for (const auto* list : {&offered.conversions, &offered.tools, &offered.actions}) {
    for (const core::Offer& offer : *list) {
      if (offer.representative != nullptr && same_output(*offer.representative, *dropped)) {
        return std::string(offer.representative->id);
      }
    }
  }
  return operation;
}

TextResult<core::OperationPlan> plan_dropped_operation(const InputRegistry& registry,
                                                       const std::vector<Path>& paths,
                                                       const std::string& operation,
                                                       const core::PlanOptions& options,
                                                       core::ParamMap params,
                                                       const core::EngineRegistry& engines) {
  // The folder is checked before the files, so when both are bad the user reads about the folder.
  if (options.destination && !destination_writable(*options.destination)) {
    return std::unexpected(inspect_destination_label(*options.destination));
  }
  auto records = registry.records_for_drop(paths);
  if (!records) return std::unexpected(records.error());
  const std::string id = substitute_offered_conversion(operation, *records, engines);
  // The planner takes the records by move, so their paths are copied first for matching its error
  // further down.
  std::vector<Path> taken;
  for (const auto& record : *records) taken.push_back(record.path);
  auto plan = core::plan_operation(id, std::move(*records), std::move(params), options, engines);
  if (plan) return std::move(*plan);
  // The folder can still vanish between the probe and the planning; both cases read the same.
  if (plan.error().operation == "inspect destination" && options.destination) {
    return std::unexpected(inspect_destination_label(*options.destination));
  }
  // A refusal that names one of the dropped files reads as that file's
  // failure, with the sentence of its kind.
  const Path& failed = plan.error().path;
  for (const Path& path : taken) {
    if (!failed.empty() && path == failed) {
      return std::unexpected(core::panel_failure_line(failed, plan.error().kind));
    }
  }
  return std::unexpected("Dropped operation is not allowed for the detected formats: " +
                         core::error_text(plan.error()));
}

// Plans the operation exactly as named, with no write probe and no substitution, and a refusal
// keeps the core's own error text.
TextResult<core::OperationPlan> plan_on_registered_inputs(const core::IntakeRecord& record,
                                                          const std::string& operation,
                                                          const core::PlanOptions& options,
                                                          core::ParamMap params,
                                                          const core::EngineRegistry& engines) {
  auto plan = core::plan_operation(operation, {record}, std::move(params), options, engines);
  if (!plan) return std::unexpected(core::error_text(plan.error()));
  return std::move(*plan);
}

}  // namespace quorvanta::desktop::inputs
