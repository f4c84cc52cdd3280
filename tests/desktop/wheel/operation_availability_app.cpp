/*
 * Asks operation_availability_class how it rates single catalogue operations against an engine
 * registry, and checks that the answer changes as the registry does. One registry is carried
 * through the whole test, so the steps build on each other. It starts with the built-in engines,
 * then gains an engine that lists a media operation without being able to run it, and at the end
 * gets another platform_class.
 */
#include "desktop/app/operation_availability.h"

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "engines/builtin_raster/builtin_raster_engine.h"

namespace quorvanta::desktop::app {
namespace {

// An engine that lists operations it cannot serve in their own domain, the
// way the FFmpeg engine lists its conversions when FFmpeg is missing.
class ListingEngine final : public core::Engine {
 public:
  ListingEngine(std::string id, std::set<std::string, std::less<>> ops) : id_(std::move(id)), ops_(std::move(ops)) {}
  std::string_view engine_id() const override { return id_; }
  // Domain 0 is reported whatever operations the engine was given, so a media operation in its
  // list lies outside the domain it claims to serve.
  core::EngineDomain engine_domain() const override { return core::EngineDomain{0}; }
  core::EngineDescriptor engine_describe() const override { return {id_, ops_, {}}; }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob&, core::JobContext&) const override {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "run", {}, ""));
  }

 private:
  std::string id_;
  std::set<std::string, std::less<>> ops_;
};

// Returns the first match in catalogue order, or null when none is left, so callers assert before
// they dereference. Records marked platform_decoder are passed over, and not_id lets a second call
// find a different operation of the same domain.
const core::OperationRecord* first_in_domain(std::uint8_t domain, std::string_view not_id = {}) {
  for (const core::OperationRecord& r : core::operation_catalog()) {
    if (r.domain == domain && r.id != not_id && !r.platform_decoder) return &r;
  }
  return nullptr;
}

TEST(OperationAvailability, ClassesFollowTheRegistry) {
  engines::builtin_raster::install_builtin_raster_engine();
  core::EngineRegistry registry = core::builtin_engine_registry();
  registry.platform_class = 0;
  const core::OperationRecord* png_jpg = core::find_operation("convert.png.jpg");
  ASSERT_NE(png_jpg, nullptr);
  EXPECT_EQ(operation_availability_class(registry, *png_jpg), AvailabilityClass::Available);

  const core::OperationRecord* pdf_png = core::find_operation("convert.pdf.png");
  ASSERT_NE(pdf_png, nullptr);
  EXPECT_EQ(operation_availability_class(registry, *pdf_png), AvailabilityClass::NeedsComponent);

  const core::OperationRecord* media = first_in_domain(core::domain::kMedia);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(operation_availability_class(registry, *media), AvailabilityClass::Unsupported);
  // Listing alone moves this operation from Unsupported to NeedsComponent.
  core::register_engine(registry, std::make_shared<ListingEngine>(
                                      "media-ffmpeg", std::set<std::string, std::less<>>{std::string(media->id)}));
  EXPECT_EQ(operation_availability_class(registry, *media), AvailabilityClass::NeedsComponent);
  // The listing counts per operation: another one in the same domain that the engine does not list
  // stays Unsupported.
  const core::OperationRecord* other = first_in_domain(core::domain::kMedia, media->id);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(operation_availability_class(registry, *other), AvailabilityClass::Unsupported);

  // This comes last because it changes the shared registry: the PNG to JPEG conversion that was
  // Available above is now Excluded, though its engine is still registered.
  registry.platform_class = 3;
  EXPECT_EQ(operation_availability_class(registry, *png_jpg), AvailabilityClass::Excluded);
  EXPECT_FALSE(avif_to_png_served(registry, 3));
}

}  // namespace
}  // namespace quorvanta::desktop::app
