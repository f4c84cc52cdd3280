/*
 * Checks how engines are registered, found and limited, and how a metadata read is held to its
 * time limit. A registry keeps its engines in registration order, and a lookup goes by the
 * record's domain and operation id. Selection also takes the registry's platform class into
 * account. The metadata tests replace the clock with a fixture field that the engine itself moves
 * forward, so a read of 300 seconds takes no real time.
 */
#include "core/engine/engine_registry.h"

#include <gtest/gtest.h>

#include "tests/core/engine/test_engine.h"

namespace quorvanta::core {
namespace {

using testing::TestEngine;

// Returns the concrete test type so that a test can keep the handle, read its counters and compare
// it with what a lookup returns.
std::shared_ptr<TestEngine> engine(std::string id, EngineDomain domain,
                                   std::vector<std::string> ops) {
  return std::make_shared<TestEngine>(std::move(id), domain, std::move(ops));
}

OperationRecord record(std::string_view id, EngineDomain domain, bool platform_decoder = false) {
  OperationRecord r;
  r.id = id;
  r.domain = static_cast<std::uint8_t>(domain);
  r.platform_decoder = platform_decoder;
  return r;
}

// Lists the ids in the order the registry holds them, which is also the order in which lookups try
// the engines.
std::vector<std::string_view> ids(const EngineRegistry& registry) {
  std::vector<std::string_view> out;
  for (const auto& entry : registry.entries) out.push_back(entry->engine->engine_id());
  return out;
}

TEST(EngineRegistryTest, RegisteringAnIdAgainReplacesItAndMovesItToTheEnd) {
  EngineRegistry registry = empty_engine_registry();
  EXPECT_EQ(registry.platform_class, 2);
  auto first = engine("image-builtin", EngineDomain::ImageConversion, {"convert.jpg.png"});
  register_engine(registry, first);
  register_engine(registry, engine("pdf", EngineDomain::Pdf, {"tool.pdf.compress"}));
  register_engine(registry,
                  engine("image-builtin", EngineDomain::ImageConversion, {"convert.png.jpg"}));
  EXPECT_EQ(ids(registry), (std::vector<std::string_view>{"pdf", "image-builtin"}));
  // Registration asks an engine to describe itself once; the replacement and the lookups do not
  // add a call for the old one.
  EXPECT_EQ(first->describe_calls, 1);
  EXPECT_EQ(first.use_count(), 1);  // the replaced handle was released
  // The operations of the replaced engine went with it: the new one under the same id lists only
  // "convert.png.jpg".
  EXPECT_FALSE(find_engine_for_operation(registry,
                                         record("convert.jpg.png", EngineDomain::ImageConversion)));
}

TEST(EngineRegistryTest, LookupTakesTheFirstEngineOfTheRecordsDomain) {
  EngineRegistry registry = empty_engine_registry();
  auto a = engine("a", EngineDomain::Pdf, {"tool.pdf.merge"});
  auto b = engine("b", EngineDomain::Pdf, {"tool.pdf.merge"});
  auto empty = engine("empty", EngineDomain::Pdf, {});
  // Registered first and in the right domain, but without operations, so the lookup has to pass
  // over it instead of stopping.
  register_engine(registry, empty);
  register_engine(registry, a);
  register_engine(registry, b);
  // Both a and b list the operation. The handles are compared by identity, so this proves that the
  // earlier one wins.
  EXPECT_EQ(find_engine_for_operation(registry, record("tool.pdf.merge", EngineDomain::Pdf)), a);
  // Listed, but by an engine of another domain.
  EXPECT_FALSE(
      find_engine_for_operation(registry, record("tool.pdf.merge", EngineDomain::Documents)));
}

TEST(EngineRegistryTest, PlatformClassDecidesAvailability) {
  EngineRegistry registry = empty_engine_registry();
  register_engine(registry, engine("heic", EngineDomain::ImageConversion,
                                   {"convert.heic.png", "convert.png.jpg"}));
  // The same engine lists this operation and the plain one, so the different answers below come
  // from the platform_decoder flag alone.
  const OperationRecord flagged = record("convert.heic.png", EngineDomain::ImageConversion, true);
  const OperationRecord plain = record("convert.png.jpg", EngineDomain::ImageConversion);
  const OperationRecord missing = record("convert.png.bmp", EngineDomain::ImageConversion);
  EXPECT_EQ(operation_availability(registry, flagged),
            Availability::unavailable(UnavailableReason::PlatformUnsupported));
  EXPECT_TRUE(operation_availability(registry, plain).is_available);
  EXPECT_EQ(operation_availability(registry, missing),
            Availability::unavailable(UnavailableReason::NotImplemented));
  // Selection must agree with availability: an engine that exists but cannot run on this platform
  // class is not handed out.
  EXPECT_FALSE(select_engine(registry, flagged));
  // Class 0 accepts the flagged operation that the default class 2 refused.
  registry.platform_class = 0;
  EXPECT_TRUE(select_engine(registry, flagged));
  // Under class 3 even an operation without the flag finds no engine.
  registry.platform_class = 3;
  EXPECT_FALSE(select_engine(registry, plain));
}

TEST(EngineRegistryTest, LimitOverridesPreferTheDomain) {
  EngineRegistry registry = empty_engine_registry();
  EXPECT_EQ(limits_for_domain(registry, EngineDomain::Media),
            default_engine_limits(EngineDomain::Media));
  EngineLimits global;
  global.max_output_bytes = 1;
  EngineLimits pdf;
  pdf.max_output_bytes = 2;
  // An override for a domain comes before the general one, and the general one before the domain's
  // defaults: Pdf gets 2, while Media, which has no entry, gets 1.
  registry.limits_override = global;
  registry.domain_overrides[EngineDomain::Pdf] = pdf;
  EXPECT_EQ(limits_for_domain(registry, EngineDomain::Pdf).max_output_bytes, 2U);
  EXPECT_EQ(limits_for_domain(registry, EngineDomain::Media).max_output_bytes, 1U);
}

TEST(EngineRegistryTest, BuiltinRegistryHoldsTheInstalledImageEngine) {
  // Holds only while no factory is installed, so a test that installs one has to take it out
  // again.
  EXPECT_TRUE(builtin_engine_registry().entries.empty());
  set_builtin_image_engine_factory([]() -> std::shared_ptr<const Engine> {
    return std::make_shared<TestEngine>("image-builtin", EngineDomain::ImageConversion,
                                        std::vector<std::string>{});
  });
  EXPECT_EQ(ids(builtin_engine_registry()), (std::vector<std::string_view>{"image-builtin"}));
  // The factory is shared by the whole program. Leaving it set would put an image engine into the
  // built-in registry of later tests.
  set_builtin_image_engine_factory(nullptr);
}

// A metadata engine whose read takes a fixed time on the test's clock.
class SlowMetadataEngine : public TestEngine {
 public:
  // The clock is borrowed, not owned, and must outlive the engine; here it is a field of the
  // fixture.
  SlowMetadataEngine(MonotonicInstant* now, std::chrono::nanoseconds takes)
      : TestEngine("image-metadata", EngineDomain::Metadata, {"tool.image.metadata"}),
        now_(now),
        takes_(takes) {}
  Result<MetadataValue> engine_read_metadata(const OperationRecord&, const IntakeRecord&,
                                             const MetadataBudget& budget,
                                             const CancelFlag&) const override {
    // The caller must hand over the default intake limits as part of the budget.
    EXPECT_EQ(budget.intake, IntakeLimits{});
    *now_ += takes_;
    return std::make_shared<const MetadataResult>();
  }

 private:
  MonotonicInstant* now_;
  std::chrono::nanoseconds takes_;
};

class MetadataReadTest : public ::testing::Test {
 protected:
  Result<MetadataValue> read(std::chrono::nanoseconds takes, CancelFlag flag = new_cancel_flag()) {
    EngineRegistry registry = empty_engine_registry();
    // Same domain but no operations, so the read has to find its engine further down the list.
    register_engine(registry, engine("other", EngineDomain::Metadata, {}));
    register_engine(registry, std::make_shared<SlowMetadataEngine>(&now_, takes));
    // The clock function reads now_ anew at each call, which is how the time added by the engine
    // becomes visible.
    return read_metadata_with_deadline(registry, record_, input_, flag, [this] { return now_; });
  }

  // Starts at 50 seconds rather than zero, so a limit compared with the bare clock value instead
  // of the elapsed time would show up.
  MonotonicInstant now_{std::chrono::seconds(50)};
  OperationRecord record_ = record("tool.image.metadata", EngineDomain::Metadata);
  IntakeRecord input_ = [] {
    IntakeRecord record;
    record.path = "/photos/a.jpg";
    record.file_name = "a.jpg";
    record.is_regular = true;
    return record;
  }();
};

TEST_F(MetadataReadTest, ReadAtTheWallClockLimitFailsJustBeforeItSucceeds) {
  // One nanosecond below 300 seconds of elapsed time is still accepted.
  EXPECT_TRUE(read(std::chrono::seconds(300) - std::chrono::nanoseconds(1)));
  // This read begins where the first one left the clock, nearly 350 seconds, so the limit must
  // count from the start of each read. Exactly 300 seconds is already too long.
  auto late = read(std::chrono::seconds(300));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(late.error().operation, "read metadata");
  EXPECT_EQ(late.error().detail, "Metadata read deadline exceeded");
  EXPECT_EQ(late.error().path, "/photos/a.jpg");
}

TEST_F(MetadataReadTest, CancelledAndUnsupportedReads) {
  CancelFlag flag = new_cancel_flag();
  request_cancel(flag);
  // The read takes no time, so the deadline cannot be the cause of this failure.
  auto cancelled = read(std::chrono::seconds(0), flag);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().detail, "cancellation requested");

  EngineRegistry registry = empty_engine_registry();
  // This engine lists the operation but, unlike SlowMetadataEngine, brings no reader of its own.
  register_engine(registry,
                  engine("image-metadata", EngineDomain::Metadata, {"tool.image.metadata"}));
  // An engine that cannot read metadata and a registry without engines must give the same error,
  // which names the operation by its id.
  for (const EngineRegistry& r : {registry, empty_engine_registry()}) {
    auto unsupported = read_metadata_with_deadline(r, record_, input_, new_cancel_flag());
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error().kind, ErrorKind::UnsupportedConversion);
    EXPECT_EQ(unsupported.error().operation, "read metadata");
    EXPECT_EQ(unsupported.error().detail,
              "Metadata reading is not supported for tool.image.metadata");
  }
}

}  // namespace
}  // namespace quorvanta::core
