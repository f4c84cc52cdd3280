// The OCR service's one-time probe, against stand-in tesseract scripts.
#include <thread>

#include <gtest/gtest.h>

#include "core/subprocess/capture_runner.h"
#include "ocr/ocr_service.h"
#include "tests/ocr/ocr_fixture.h"

namespace quorvanta::ocr {
namespace {

using testing::ScopedTmpdir;
using testing::write_script;

// Probes the OCR backend with small shell scripts in place of tesseract, and checks the report,
// the credit line and the clean-up of private model copies. A test writes a script, puts its path
// in an OcrBackendConfig and then either calls probe_ocr_backend for a fresh report or goes
// through a service, which probes once and keeps the result. The fixture's tmp folder is where
// page and model folders would be left behind, so it is inspected after every test.
class OcrProbeTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone but before tmp is destroyed, so a service that
  // outlives its test shows up as a leftover folder.
  ~OcrProbeTest() override {
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-page-").empty());
    EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty()) << "every service of the test is released";
  }

  ScopedTmpdir tmp;
  quorvanta::testing::TempDir dir;
};

TEST_F(OcrProbeTest, NothingConfigured) {
  const auto service = new_ocr_service();
  EXPECT_EQ(service->credit_text(), "Text recognition isn't included in this build");
  EXPECT_FALSE(service->is_available());
  const OcrProbeReport& report = service->ensure_ocr_probe();
  // Having nothing configured is not a fault, so the probe stays silent and merely reports nothing
  // found.
  EXPECT_TRUE(report.diagnostics.empty());
  EXPECT_FALSE(report.tesseract_command);
  EXPECT_FALSE(report.tesseract);
  EXPECT_FALSE(report.models);
  EXPECT_FALSE(report.helper_command);
  EXPECT_FALSE(report.helper);
}

TEST_F(OcrProbeTest, VersionCheckDiagnostics) {
  const std::string big(20000, 'x');
  struct Case {
    std::string name;
    std::string body;
    std::string diagnostic;  // empty: the probe passes
    std::string version;
  };
  // Only the first line of standard output counts, without its line ending. The dot is needed:
  // "tesseract 5." passes and "tesseract 5" does not. A byte that is not valid UTF-8 becomes
  // U+FFFD and does not fail the check. Too much output on either stream fails it, even after a
  // good version line.
  const Case cases[] = {
      {"v5", "echo 'tesseract 5.3.0'\n", "", "tesseract 5.3.0"},
      {"crlf", "printf 'tesseract 5.3.0\\r\\n leptonica-1.82.0\\n'\n", "", "tesseract 5.3.0"},
      {"bare", "printf 'tesseract 5.'\n", "", "tesseract 5."},
      {"invalid", "printf 'tesseract 5.\\377\\n'\n", "", "tesseract 5.\xEF\xBF\xBD"},
      {"v4", "echo 'tesseract 4.1.1'\n", "require version 5.x", ""},
      {"short", "printf 'tesseract 5'\n", "require version 5.x", ""},
      {"stderr", "echo 'tesseract 5.3.0' >&2\n", "require version 5.x", ""},
      {"big-out", "echo 'tesseract 5.3.0'\nhead -c 20000 /dev/zero\n", "version output exceeds limit", ""},
      {"big-err", "echo 'tesseract 5.3.0'\nhead -c 20000 /dev/zero >&2\n", "version output exceeds limit", ""},
      {"exit", "echo 'tesseract 5.3.0'\nexit 3\n", "run subprocess", ""},
      {"slow", "sleep 5\n", "Timeout", ""},
  };
  for (const Case& c : cases) {
    OcrBackendConfig config;
    config.tesseract_program = write_script(dir.path(), c.name, c.body);
    config.page_timeout = std::chrono::milliseconds(500);
    const OcrProbeReport report = probe_ocr_backend(config);
    if (c.diagnostic.empty()) {
      // front() is reached only when the expectation fails, which means there is a diagnostic to
      // show.
      EXPECT_TRUE(report.diagnostics.empty()) << c.name << ": " << report.diagnostics.front();
      ASSERT_TRUE(report.tesseract && report.tesseract_command) << c.name;
      EXPECT_EQ(report.tesseract->identity.version, c.version) << c.name;
      // No model folder is configured, so a working tesseract still offers no languages.
      EXPECT_TRUE(report.tesseract->languages.empty());
      EXPECT_EQ(report.tesseract_command->timeout, std::chrono::milliseconds(500));
      // The command kept for recognition may capture 4 MiB, well above the output that failed the
      // version check.
      EXPECT_EQ(report.tesseract_command->capture_limit, 4194304U);
      continue;
    }
    ASSERT_EQ(report.diagnostics.size(), 1U) << c.name;
    EXPECT_NE(report.diagnostics[0].find(c.diagnostic), std::string::npos) << c.name << ": " << report.diagnostics[0];
    // The texts for a failed run and a timeout carry further details, so only a part of them is
    // matched; the other diagnostics are compared whole.
    if (!c.diagnostic.starts_with("run") && c.diagnostic != "Timeout") {
      EXPECT_EQ(report.diagnostics[0],
                "probe Tesseract '" + config.tesseract_program->native() + "': " + c.diagnostic);
    }
    EXPECT_FALSE(report.tesseract) << c.name;
    EXPECT_FALSE(report.tesseract_command) << c.name;
  }
}

TEST_F(OcrProbeTest, RelativeProgramFailsValidationOnly) {
  OcrBackendConfig config;
  config.tesseract_program = "tesseract";
  const OcrProbeReport report = probe_ocr_backend(config);
  // The expected text is taken from validate_command itself, so the test follows its wording. The
  // diagnostic is that text alone, without the "probe Tesseract" prefix.
  auto expected = core::validate_command("tesseract", tesseract_command_spec(std::chrono::seconds(5), 16384));
  ASSERT_FALSE(expected);
  EXPECT_EQ(report.diagnostics, std::vector<std::string>{core::process_failure_text(expected.error())});
  EXPECT_FALSE(make_ocr_service(config)->is_available());
}

TEST_F(OcrProbeTest, ModelFolderResultsAndCredit) {
  OcrBackendConfig config;
  config.tesseract_program = write_script(dir.path(), "t", "echo 'tesseract 5.3.0'\n");
  quorvanta::testing::TempDir models;
  config.tessdata_dir = models.path();

  const auto service = make_ocr_service(config);
  EXPECT_TRUE(service->is_available());
  // Before the probe the credit can name only the major version; the full version appears once
  // ensure_ocr_probe has run.
  EXPECT_EQ(service->credit_text(), "Tesseract 5 (Apache-2.0)");
  const OcrProbeReport& empty = service->ensure_ocr_probe();
  EXPECT_TRUE(empty.diagnostics.empty());
  ASSERT_TRUE(empty.models);
  ASSERT_TRUE(empty.tesseract);
  EXPECT_TRUE(empty.tesseract->languages.empty());
  EXPECT_EQ(service->credit_text(), "Tesseract 5.3.0 (Apache-2.0)");

  models.write("eng.traineddata", "damaged");
  // Probes afresh, since the service above holds on to the report from when the folder was empty.
  const OcrProbeReport damaged = probe_ocr_backend(config);
  EXPECT_EQ(damaged.diagnostics, std::vector<std::string>{"verify language pack '" +
                                                         (models / "eng.traineddata").native() +
                                                         "': wrong size or not a regular file"});
  EXPECT_FALSE(damaged.models);
  ASSERT_TRUE(damaged.tesseract) << "tesseract is still probed";
  EXPECT_TRUE(damaged.tesseract->languages.empty());
}

TEST_F(OcrProbeTest, CommandSpecEnvironmentAndCaps) {
  const core::CommandLimits limits = tesseract_command_spec(std::chrono::seconds(90), 123);
  // The whole environment is compared, so a variable added to the spec fails here too.
  EXPECT_EQ(limits.env, (core::CommandEnv{{"OMP_THREAD_LIMIT", "1"}, {"PATH", "/usr/bin:/bin"}}));
  // The requested 90 seconds are cut to 60; the shorter request of 2 seconds below is kept.
  EXPECT_EQ(limits.timeout, std::chrono::seconds(60));
  EXPECT_EQ(limits.capture_limit, 123U);
  EXPECT_EQ(limits.line_limit, 65536U);
  EXPECT_EQ(tesseract_command_spec(std::chrono::seconds(2), 1).timeout, std::chrono::seconds(2));
}

TEST_F(OcrProbeTest, ConcurrentFirstRecognitionsProbeOnce) {
  const auto counter = dir / "runs";
  OcrBackendConfig config;
  // Each run adds one line to the counter file. The sleep keeps the first probe busy long enough
  // for the second thread to arrive in the meantime.
  config.tesseract_program =
      write_script(dir.path(), "t", "echo run >> '" + counter.native() + "'\nsleep 0.2\necho 'tesseract 5.3.0'\n");
  quorvanta::testing::TempDir models;
  config.tessdata_dir = models.path();
  const auto service = make_ocr_service(config);
  std::vector<OcrPage> pages(2);
  {
    // The threads join at the end of this block, so the counter and the pages are read only after
    // both have finished. pages has its full size beforehand and each thread writes only its own
    // element.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      threads.emplace_back([&pages, &service, i] {
        core::JobContext context = testing::test_context();
        pages[i] = service->recognize_page(testing::white_page(8, 8), OcrRequest{{"eng"}, false, 0}, context);
      });
    }
  }
  EXPECT_EQ(quorvanta::testing::read_file(counter), "run\n");
  // The model folder is empty, so the recognition stops at the missing language and the script
  // runs for the version check alone.
  for (const OcrPage& page : pages) EXPECT_EQ(page.outcome, OcrOutcome::missing_language_pack);
}

TEST_F(OcrProbeTest, ReleasingTheServiceRemovesTheModelCopies) {
  OcrBackendConfig config;
  quorvanta::testing::TempDir models;
  // No tesseract program is set: the models are prepared all the same, and their folder lasts as
  // long as the service.
  config.tessdata_dir = models.path();
  {
    const auto service = make_ocr_service(config);
    service->ensure_ocr_probe();
    EXPECT_EQ(tmp.entries("quorvanta-ocr-models-").size(), 1U);
  }
  EXPECT_TRUE(tmp.entries("quorvanta-ocr-models-").empty());
}

}  // namespace
}  // namespace quorvanta::ocr
