/*
 * Pins the exact text the JSON writer emits and how a failed write is reported. The rendering
 * cases compare whole json_pretty strings, so a change in indentation, key order, escaping or
 * number form shows up as a mismatch. The print_json cases send a value through a CliConsole built
 * on a capture, a failing stream or a real pipe, then look at the written text or at the error in
 * the result.
 */
#include "cli/present/json_writer.h"

#include <csignal>
#include <unistd.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/json_tree.h"
#include "tests/cli/present/console_capture.h"

namespace quorvanta::cli {
namespace {

using testing::CapturedConsole;
using testing::FailingStream;
using testing::StringStream;

struct FloatCase {
  double value;
  const char* text;
};

class JsonFloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(JsonFloatText, ShortestFormWithFractionOrExponent) {
  EXPECT_EQ(json_float_text(GetParam().value), GetParam().text);
}

// Finite values keep a fraction or an exponent, so 1.0 never reads as an integer. Plain notation
// still holds for 1e15 and 1.5e-5 and gives way to an exponent at 1e16 and 1.5e-6. Infinities and
// NaN have no JSON number, hence null.
INSTANTIATE_TEST_SUITE_P(
    Floats, JsonFloatText,
    ::testing::Values(FloatCase{1.0, "1.0"}, FloatCase{0.25, "0.25"}, FloatCase{1e-7, "1e-7"},
                      FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"}, FloatCase{-2.5, "-2.5"},
                      FloatCase{100000.0, "100000.0"}, FloatCase{1e16, "1e16"},
                      FloatCase{1e15, "1000000000000000.0"}, FloatCase{123.456, "123.456"},
                      FloatCase{0.0001, "0.0001"}, FloatCase{1.5e-5, "0.000015"}, FloatCase{1.5e-6, "1.5e-6"},
                      FloatCase{0.1 + 0.2, "0.30000000000000004"},
                      FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
                      FloatCase{std::numeric_limits<double>::infinity(), "null"},
                      FloatCase{-std::numeric_limits<double>::infinity(), "null"},
                      FloatCase{std::nan(""), "null"}));

TEST(JsonPretty, NestedValuesUseTwoSpacesAndSortedKeys) {
  JsonValue inner = JsonValue::object();
  inner.set("z", true).set("a", nullptr);
  JsonValue list = JsonValue::array();
  // The largest 64-bit unsigned value fits neither a signed integer nor a double exactly, so its
  // digits must come from unsigned storage.
  list.push(1).push(std::uint64_t{18446744073709551615ULL}).push(std::int64_t{-5}).push(inner);
  JsonValue doc = JsonValue::object();
  doc.set("list", list).set("empty_list", JsonValue::array()).set("empty_object", JsonValue::object());
  doc.set("b", "x");
  doc.set("b", "replaced");  // replaces in place

  EXPECT_EQ(json_pretty(doc),
            "{\n"
            "  \"b\": \"replaced\",\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    18446744073709551615,\n"
            "    -5,\n"
            "    {\n"
            "      \"a\": null,\n"
            "      \"z\": true\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsonPretty, KeysSortByBytesNotByInsertion) {
  JsonValue doc = JsonValue::object();
  // In UTF-8 order B is 0x42, _ is 0x5F, a is 0x61 and é starts with 0xC3, so é goes last.
  // Comparing bytes as signed values would put it first.
  for (const char* key : {"b", "_", "B", "é", "a", "aa"}) doc.set(key, 0);
  EXPECT_EQ(json_pretty(doc),
            "{\n  \"B\": 0,\n  \"_\": 0,\n  \"a\": 0,\n  \"aa\": 0,\n  \"b\": 0,\n  \"é\": 0\n}");
}

TEST(JsonPretty, StringEscapes) {
  const std::string text = std::string("q\"b\\s/\b\t\n\f\r") + '\x01' + '\x1b' + '\x1f' + "\x7f é ✓";
  EXPECT_EQ(json_pretty(JsonValue(text)),
            "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001b\\u001f\x7f é ✓\"");
  // Reading the text back proves the escapes decode to the original bytes, whatever the literal
  // above says.
  auto parsed = core::read_json_tree(json_pretty(JsonValue(text)));
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->text, text);
}

TEST(JsonPretty, InvalidUtf8InAStringIsReplaced) {
  const std::string text = std::string("a") + '\xff' + "b";
  // The literal is split before the b because a hex escape would take that letter as one more
  // digit.
  EXPECT_EQ(json_pretty(JsonValue(text)), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(PathJson, InvalidUtf8IsReplacedAndFlagged) {
  const std::filesystem::path bad = std::string("/tmp/a") + '\xff' + ".png";
  EXPECT_EQ(json_pretty(path_json(bad)),
            "{\n  \"path\": \"/tmp/a\xEF\xBF\xBD.png\",\n  \"path_lossy\": true\n}");
  EXPECT_EQ(json_pretty(path_json("/tmp/ok.png")),
            "{\n  \"path\": \"/tmp/ok.png\",\n  \"path_lossy\": false\n}");
}

TEST(PrintJson, WritesTheDocumentAndOneLineFeed) {
  CapturedConsole captured;
  JsonValue doc = JsonValue::object();
  doc.set("n", 1.0);
  ASSERT_TRUE(print_json(doc, captured.console));
  EXPECT_EQ(captured.out.text, "{\n  \"n\": 1.0\n}\n");
  EXPECT_EQ(captured.err.text, "");
}

TEST(PrintJson, FailedWriteIsAFailureWithTheSystemText) {
  FailingStream out(EPIPE);
  StringStream err;
  CliConsole console{out, err};
  auto printed = print_json(JsonValue::object(), console);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().kind, CliFailureKind::Failed);
  EXPECT_EQ(printed.error().message, core::IoError::from_errno(EPIPE).message());
  EXPECT_NE(printed.error().message.find("Broken pipe"), std::string::npos);
}

TEST(PrintJson, ClosedPipeOnARealDescriptor) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Ignoring
  // it lets the write return EPIPE instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  FdStream out(fds[1]);
  StringStream err;
  CliConsole console{out, err};
  auto printed = print_json(JsonValue::object(), console);
  ::close(fds[1]);
  // Restored before the ASSERT below, which leaves the test at once when it fails.
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error().exit_code(), 1);
  EXPECT_EQ(printed.error().message, core::IoError::from_errno(EPIPE).message());
}

TEST(JsonWriteErrorFailure, PositionIsWorded) {
  // The position is appended only when present; without one the message stays as given.
  EXPECT_EQ(cli_failure_from_json_error({"bad value", 3, 7}).message, "bad value at line 3 column 7");
  EXPECT_EQ(cli_failure_from_json_error({"disk full", std::nullopt, std::nullopt}).message,
            "disk full");
}

}  // namespace
}  // namespace quorvanta::cli
