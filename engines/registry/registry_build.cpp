#include "engines/registry/registry_build.h"

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "engines/actions/lib/platform_actions_engine.h"
#include "engines/archive/archive_engine.h"
#include "engines/documents/documents_engine.h"
#include "engines/heic/heic_engine.h"
#include "engines/image_metadata/lib/image_metadata_engine.h"
#include "engines/imagetools/lib.h"
#include "engines/matting/matting_engine.h"
#include "engines/pdf/pdf_engine.h"
#include "engines/registry/media_engine.h"
#include "engines/registry/unavailable_engine.h"
#include "engines/sheet/sheet_engine.h"
#include "engines/text/text_engine.h"
#include "engines/vector/lib/vector_engine.h"
#include "engines/vision/apple_vision_engine.h"
#include "engines/vision/ocr_text_engine.h"

namespace quorvanta::engines::registry {

using core::EngineDomain;

namespace {

// "media-ffmpeg" before FFmpeg was probed: it describes itself without the
// probe and hands everything else to the probed engine.
class WaitingMediaEngine final : public MediaEngine {
 public:
  // `metadata` stands for "media-metadata", built from the same probe.
  WaitingMediaEngine(std::shared_ptr<const DeferredMediaSetup> setup, bool metadata = false)
      : setup_(std::move(setup)), metadata_(metadata) {}

  std::string_view engine_id() const override { return metadata_ ? "media-metadata" : "media-ffmpeg"; }
  EngineDomain engine_domain() const override { return metadata_ ? EngineDomain::Metadata : EngineDomain::Media; }
  core::EngineDescriptor engine_describe() const override {
    core::EngineDescriptor descriptor;
    descriptor.display = engine_id();
    return descriptor;
  }
  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord& record,
                                                         const core::IntakeRecord& input,
                                                         const core::MetadataBudget& budget,
                                                         const core::CancelFlag& cancel) const override {
    return target(DeferredMediaSetup::Use::Job)->engine_read_metadata(record, input, budget, cancel);
  }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    return target(DeferredMediaSetup::Use::Job)->engine_run(job, context);
  }
  core::Result<std::shared_ptr<MediaPreviewService>> media_preview_service(
      const core::IntakeLimits& intake, const core::EngineLimits& engine) const override {
    if (auto media = setup_->media(DeferredMediaSetup::Use::Job)) return media->media_preview_service(intake, engine);
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "open media preview", ".",
                                           "Media preview is unavailable"));
  }

  const DeferredMediaSetup& setup() const { return *setup_; }
  bool metadata() const { return metadata_; }
  std::shared_ptr<const core::Engine> target(DeferredMediaSetup::Use use = DeferredMediaSetup::Use::Look) const {
    return metadata_ ? setup_->metadata(use) : setup_->engine(use);
  }

 private:
  std::shared_ptr<const DeferredMediaSetup> setup_;
  bool metadata_ = false;
};

const WaitingMediaEngine* waiting_media_engine(const core::EngineEntry& entry) {
  return dynamic_cast<const WaitingMediaEngine*>(entry.engine.get());
}

// An engine whose making costs a program start or a library load (bsdtar's
// version question, PDFium, libheif's codec queries for HEIC and for SVG to
// HEIC), in the registry before
// it is made: it lists nothing, is made once when first asked for, and hands
// its jobs to the engine made.
class WaitingEngine final : public core::Engine {
 public:
  using Make = std::function<std::shared_ptr<const core::Engine>()>;
  // Whether the engine, once made, serves the operation or says why not;
  // answered without making it.
  using SpeaksFor = std::function<bool(const core::OperationRecord&)>;

  WaitingEngine(std::string_view id, EngineDomain domain, Make make, SpeaksFor speaks_for)
      : id_(id), domain_(domain), make_(std::move(make)), speaks_for_(std::move(speaks_for)) {}

  std::string_view engine_id() const override { return id_; }
  EngineDomain engine_domain() const override { return domain_; }
  core::EngineDescriptor engine_describe() const override {
    core::EngineDescriptor descriptor;
    descriptor.display = id_;
    return descriptor;
  }
  core::Result<core::MetadataValue> engine_read_metadata(const core::OperationRecord& record,
                                                         const core::IntakeRecord& input,
                                                         const core::MetadataBudget& budget,
                                                         const core::CancelFlag& cancel) const override {
    return target()->engine_read_metadata(record, input, budget, cancel);
  }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    return target()->engine_run(job, context);
  }

  std::shared_ptr<const core::Engine> target() const {
    std::call_once(once_, [this] { engine_ = make_(); });
    return engine_;
  }
  bool speaks_for(const core::OperationRecord& record) const { return speaks_for_(record); }

 private:
  std::string id_;
  EngineDomain domain_;
  Make make_;
  SpeaksFor speaks_for_;
  mutable std::once_flag once_;
  mutable std::shared_ptr<const core::Engine> engine_;
};

const WaitingEngine* waiting_engine(const core::EngineEntry& entry) {
  return dynamic_cast<const WaitingEngine*>(entry.engine.get());
}

// Whether an engine described as `unmade` serves or notes the operation:
// engines whose list of operations stays the same whatever their making finds.
bool listed_in(const core::EngineDescriptor& unmade, const core::OperationRecord& record) {
  const std::string id(record.id);
  return unmade.operations.contains(id) || unmade.notes.contains(id);
}

std::shared_ptr<const core::Engine> waiting_archive_engine() {
  return std::make_shared<const WaitingEngine>(
      archive::kArchiveEngineId, EngineDomain::Archive,
      [] { return archive::new_archive_engine(archive::locate_bsdtar()); },
      [](const core::OperationRecord& record) {
        // Without bsdtar the engine still says why RAR cannot be read.
        static const core::EngineDescriptor unmade = archive::new_archive_engine(std::nullopt)->engine_describe();
        return listed_in(unmade, record);
      });
}

std::shared_ptr<const core::Engine> waiting_pdf_engine(const EngineConfig& config,
                                                       std::shared_ptr<const OcrService> ocr) {
  return std::make_shared<const WaitingEngine>(
      "pdf", EngineDomain::Pdf, [pdf = config.pdf, ocr] { return pdf::load_pdf_engine(pdf, ocr); },
      [](const core::OperationRecord& record) { return pdf::pdf_engine_speaks_for(record); });
}

std::shared_ptr<const core::Engine> waiting_documents_engine(const EngineConfig& config,
                                                             std::shared_ptr<const OcrService> ocr) {
  return std::make_shared<const WaitingEngine>(
      "apple-documents", EngineDomain::Documents,
      [pdf = config.pdf, ocr] { return documents::new_documents_engine(pdf, ocr); },
      [](const core::OperationRecord& record) {
        // Without the helper or PDFium every operation is still named, with its reason.
        static const core::EngineDescriptor unmade = documents::DocumentsEngine(std::nullopt, nullptr).engine_describe();
        return listed_in(unmade, record);
      });
}

std::shared_ptr<const core::Engine> waiting_heic_engine() {
  return std::make_shared<const WaitingEngine>(
      heic::kHeicEngineId, EngineDomain::ImageConversion, [] { return heic::make_heic_engine(); },
      [](const core::OperationRecord& record) { return heic::heic_engine_speaks_for(record.id); });
}

std::shared_ptr<const core::Engine> waiting_vector_engine() {
  return std::make_shared<const WaitingEngine>(
      vector::kVectorEngineId, EngineDomain::ImageTools, [] { return vector::make_vector_engine(); },
      [](const core::OperationRecord& record) { return vector::recognises_vector_operation(record.id); });
}

// Puts the engine made for a waiting entry, with its descriptor, in its place.
void finish_waiting_entry(std::shared_ptr<const core::EngineEntry>& entry, const WaitingEngine& waiting) {
  std::shared_ptr<const core::Engine> engine = waiting.target();
  core::EngineDescriptor descriptor = engine->engine_describe();
  entry = std::make_shared<const core::EngineEntry>(core::EngineEntry{std::move(descriptor), std::move(engine)});
}

}  // namespace

namespace {

actions::PlatformActionsOptions platform_actions_options(const ActionsSettings& settings) {
  actions::PlatformActionsOptions options;
  if (settings.terminal) options.configured_terminal = platform::TerminalCandidate{settings.terminal->program, settings.terminal->arguments};
  options.clipboard_enabled = settings.clipboard_service;
  options.clipboard_mode = settings.clipboard_mode;
  return options;
}

}  // namespace

std::vector<std::shared_ptr<const core::Engine>> collect_vision_engines(const VisionSettings& settings) {
  return {matting::new_matting_engine(settings.executable, settings.cpu_only), vision::new_apple_vision_engine()};
}

core::EngineRegistry build_engine_registry(const EngineConfig& config, MediaProbe probe) {
  // bsdtar answers its version question while the other engines are built
  // (PDFium's loading above all); the archive engine takes its place in the
  // order once it has. Probed when first used, it is looked for only then,
  // and PDFium is loaded and libheif asked for its codecs only then too.
  const bool at_build = probe == MediaProbe::AtBuild;
  std::future<std::optional<archive::BsdtarTool>> bsdtar;
  if (at_build) bsdtar = std::async(std::launch::async | std::launch::deferred, archive::locate_bsdtar);
  // FFmpeg's listings and test encode take longest of the whole build: they
  // start first, and run while the engines are made and bsdtar answers.
  auto media_setup = std::make_shared<const DeferredMediaSetup>(config.ffmpeg);
  std::future<void> media_ready;
  if (at_build) {
    media_ready = std::async(std::launch::async | std::launch::deferred,
                             [media_setup] { (void)media_setup->engine()->engine_describe(); });
  }
  core::EngineRegistry registry = core::builtin_engine_registry();
  if (registry.entries.empty()) {
    core::register_engine(registry, engine_not_built("builtin-raster", EngineDomain::ImageConversion,
                                                     "builtin-raster (workspace codecs)"));
  }
  for (auto& engine : collect_vision_engines(config.vision)) core::register_engine(registry, std::move(engine));
  core::register_engine(registry, text::new_text_engine());
  core::register_engine(registry, text::new_subtitle_text_engine());
  core::register_engine(registry, sheet::new_sheet_engine());
  const std::size_t archive_at = registry.entries.size();
  core::register_engine(registry, imagetools::make_image_tools_engine());
  core::register_engine(registry, image_metadata::make_image_metadata_engine());
  core::register_engine(registry, at_build ? heic::make_heic_engine() : waiting_heic_engine());
  core::register_engine(registry, at_build ? vector::make_vector_engine() : waiting_vector_engine());
  core::register_engine(registry, std::make_shared<const pdf::PdfMetadataEngine>());
  core::register_engine(registry, std::make_shared<const WaitingMediaEngine>(media_setup, true));

  auto waiting = std::make_shared<const WaitingMediaEngine>(media_setup);
  core::register_engine(registry, waiting);
  remember_media_engine(waiting, waiting);

  // The one OCR service of this registry; the text-recognition entries below
  // share it once they are built.
  const std::shared_ptr<const OcrService> ocr_service = registry_ocr_service(config.ocr);
  core::register_engine(registry, vision::new_ocr_text_engine(ocr_service));
  if (at_build) {
    core::register_engine(registry, documents::new_documents_engine(config.pdf, ocr_service));
    core::register_engine(registry, pdf::load_pdf_engine(config.pdf, ocr_service));
  } else {
    core::register_engine(registry, waiting_documents_engine(config, ocr_service));
    core::register_engine(registry, waiting_pdf_engine(config, ocr_service));
  }
  core::register_engine(registry, actions::new_platform_actions_engine(platform_actions_options(config.actions)));
  std::shared_ptr<const core::Engine> archives =
      at_build ? archive::new_archive_engine(bsdtar.get()) : waiting_archive_engine();
  core::EngineDescriptor archive_descriptor = archives->engine_describe();
  registry.entries.insert(registry.entries.begin() + static_cast<std::ptrdiff_t>(archive_at),
                          std::make_shared<const core::EngineEntry>(
                              core::EngineEntry{std::move(archive_descriptor), std::move(archives)}));
  if (at_build) {
    media_ready.get();
    finish_media_setup(registry);
  }
  return registry;
}

bool media_setup_pending(const core::EngineRegistry& registry) {
  return std::ranges::any_of(registry.entries,
                             [](const auto& entry) { return waiting_media_engine(*entry) != nullptr; });
}

namespace {

// Puts the finished engine of a waiting entry in its place. While FFmpeg has
// not answered its probe in time, the waiting engine stays (its next job
// probes again) and lists what the busy stand-in lists.
void finish_waiting_entry(std::shared_ptr<const core::EngineEntry>& entry, const WaitingMediaEngine& waiting) {
  // The waiting engine may go with its entry: take what it holds first.
  std::shared_ptr<const core::Engine> engine = waiting.target();
  if (!waiting.setup().settled()) {
    entry = std::make_shared<const core::EngineEntry>(core::EngineEntry{engine->engine_describe(), entry->engine});
    return;
  }
  std::shared_ptr<const MediaEngine> media = waiting.metadata() ? nullptr : waiting.setup().media();
  core::EngineDescriptor descriptor = engine->engine_describe();
  entry = std::make_shared<const core::EngineEntry>(core::EngineEntry{std::move(descriptor), std::move(engine)});
  if (media) remember_media_engine(entry->engine, media);
}

}  // namespace

void finish_media_setup(core::EngineRegistry& registry) {
  for (auto& entry : registry.entries) {
    if (const WaitingMediaEngine* waiting = waiting_media_engine(*entry)) finish_waiting_entry(entry, *waiting);
  }
}

void finish_waiting_engines(core::EngineRegistry& registry) {
  for (auto& entry : registry.entries) {
    if (const WaitingEngine* waiting = waiting_engine(*entry)) finish_waiting_entry(entry, *waiting);
  }
}

void finish_waiting_engines(core::EngineRegistry& registry, std::span<const core::OperationRecord* const> records) {
  for (auto& entry : registry.entries) {
    const WaitingEngine* waiting = waiting_engine(*entry);
    if (waiting == nullptr) continue;
    const bool needed = std::ranges::any_of(
        records, [&](const core::OperationRecord* record) { return waiting->speaks_for(*record); });
    if (needed) finish_waiting_entry(entry, *waiting);
  }
}

void prepare_media_jobs(core::EngineRegistry& registry, std::span<const core::OperationRecord* const> records) {
  for (auto& entry : registry.entries) {
    const WaitingMediaEngine* waiting = waiting_media_engine(*entry);
    if (waiting == nullptr) continue;
    const std::shared_ptr<const MediaEngine> media = waiting->metadata() ? nullptr : waiting->setup().media();
    if (!media) {
      finish_waiting_entry(entry, *waiting);
      continue;
    }
    // The waiting engine stays and runs the jobs on the media engine.
    core::EngineDescriptor answer = media->describe_for_jobs(records);
    core::EngineDescriptor descriptor = entry->descriptor;
    descriptor.display = std::move(answer.display);
    descriptor.operations.merge(answer.operations);
    descriptor.notes.merge(answer.notes);
    entry = std::make_shared<const core::EngineEntry>(core::EngineEntry{std::move(descriptor), entry->engine});
  }
}

core::EngineRegistry rebuild_engine_registry(const core::EngineRegistry& registry, const VisionSettings& settings) {
  core::EngineRegistry rebuilt = registry;
  for (auto& engine : collect_vision_engines(settings)) core::register_engine(rebuilt, std::move(engine));
  return rebuilt;
}

}  // namespace quorvanta::engines::registry
