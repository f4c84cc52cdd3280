// A metadata editor over its own editor map, input registry and engines:
// a test engine that answers a scripted read (or an error) for the four
// metadata tools and records the parameters each save job gets, a worker
// pool that runs those jobs, and small photo files made in a private
// folder.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "core/engine/metadata_summary.h"
#include "core/pool/worker_pool.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_update.h"
#include "tests/core/engine/test_engine.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::editor::testing {

using A = ui::Action<Message>;

// Answers `summary` (or `error`) for every read; a save job records its
// parameters and fails with "test engine writes nothing".
class ScriptedMetadataEngine final : public quorvanta::testing::TestEngine {
 public:
  ScriptedMetadataEngine()
      : TestEngine("test-metadata", core::EngineDomain::Metadata,
                   {"tool.image.edit_metadata", "tool.pdf.edit_metadata", "tool.audio.edit_metadata",
                    "tool.video.edit_metadata"},
                   [this](const core::PlannedJob& job, core::JobContext&) -> core::Result<core::EngineOutput> {
                     std::lock_guard lock(mutex);
                     saved.push_back(job.params);
                     return std::unexpected(core::error_with_detail(core::ErrorKind::EncodeFailed, "edit metadata",
                                                                    job.inputs.front().path,
                                                                    "test engine writes nothing"));
                   }) {}

  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord&, const core::IntakeRecord&,
                                                         const core::MetadataBudget&,
                                                         const core::CancelFlag&) const override {
    std::lock_guard lock(mutex);
    ++reads;
    if (error) return std::unexpected(*error);
    auto summary = std::make_shared<core::MetadataSummary>();
    summary->fields = fields;
    summary->notes = notes;
    summary->other_count = other_count;
    return summary;
  }

  std::vector<core::ParamMap> saved_maps() const {
    std::lock_guard lock(mutex);
    return saved;
  }

  mutable std::mutex mutex;
  std::vector<core::MetadataField> fields;
  std::vector<std::string> notes;
  std::uint64_t other_count = 0;
  std::optional<core::Error> error;
  mutable int reads = 0;
  std::vector<core::ParamMap> saved;
};

class MetadataTest : public ::testing::Test {
 protected:
  MetadataTest() {
    core::register_engine(registry_value, engine);
    engines = std::make_shared<const core::EngineRegistry>(registry_value);
    auto created = core::create_worker_pool(1, 64, 256, registry_value);
    EXPECT_TRUE(created.has_value());
    if (created) runtime->pool = std::shared_ptr<core::WorkerPool>(std::move(*created));
  }
  ~MetadataTest() override {
    if (runtime->pool) core::job_pool_shutdown(*runtime->pool);
  }

  std::filesystem::path photo(const std::string& name) {
    const std::filesystem::path path = dir / name;
    quorvanta::testing::write_image(path, quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 8, 8), "jpg");
    return path;
  }

  // Runs the task's background work on this thread and answers its message.
  static std::optional<Message> run(const EditorTask& task) {
    const auto* perform = task.find<A::Perform>();
    if (perform == nullptr) return std::nullopt;
    return perform->work();
  }

  EditorTask send(Message m) { return editor_update(host, window, std::move(m)); }
  // Sends the message and the answer of the background work it starts.
  void send_and_run(Message m) {
    const EditorTask task = send(std::move(m));
    if (auto answer = run(task)) (void)send(std::move(*answer));
  }

  // Opens the editor on the paths and installs the engine's read.
  void open(std::string operation, std::vector<std::filesystem::path> paths) {
    std::vector<EditorInput> inputs(paths.begin(), paths.end());
    const EditorTask task = metadata_open(host, std::move(operation), std::move(inputs), {}, std::nullopt);
    ASSERT_TRUE(host.last_opened);
    window = *host.last_opened;
    ASSERT_NE(task.find<A::OpenWindow>(), nullptr);
    auto loaded = run(task);
    ASSERT_TRUE(loaded);
    (void)send(std::move(*loaded));
  }

  EditorState& state() { return editors.at(window); }
  MetadataState& editor() { return *state().metadata; }

  static Message meta(MetadataMessageVariant m) { return msg::Metadata{MetadataMessage{std::move(m)}}; }

  core::EngineRegistry registry_value = core::empty_engine_registry();
  std::shared_ptr<ScriptedMetadataEngine> engine = std::make_shared<ScriptedMetadataEngine>();
  std::shared_ptr<const core::EngineRegistry> engines;
  std::map<ui::WindowId, EditorState> editors;
  inputs::InputRegistryHandle inputs_registry = std::make_shared<inputs::InputRegistry>();
  std::shared_ptr<jobs::JobRuntimeShared> runtime = std::make_shared<jobs::JobRuntimeShared>();
  std::vector<jobs::PlanSubmitted> tracked;
  EditorHost host{editors, inputs_registry, nullptr,
                  [this](const jobs::PlanSubmitted& s, const std::optional<EditorOrigin>&) { tracked.push_back(s); },
                  runtime};
  ui::WindowId window;
  quorvanta::testing::TempDir dir;

  void SetUp() override { host.engines = engines; }
};

}  // namespace quorvanta::desktop::editor::testing
