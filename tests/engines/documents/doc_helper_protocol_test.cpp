// The request's strict reading and check, the failure constructor's cut and
// the compact response text.
#include <string>

#include <gtest/gtest.h>

#include "core/dochelper/doc_helper_protocol.h"

namespace quorvanta::core::dochelper {
namespace {

// Called with an empty first argument it gives a valid request; a test then replaces one value.
// Numbers are passed as text so that -1 or 1.5 can be written. The extra members come without a
// leading comma, which is added here if there are any.
std::string request_text(std::string_view extra_members, std::string_view version = "3",
                         std::string_view input_bytes = "1000", std::string_view output_bytes = "1000",
                         std::string_view input = "/in.docx", std::string_view output = "/out.md") {
  std::string text = "{\"version\":" + std::string(version) + ",\"input_path\":\"" + std::string(input) +
                     "\",\"input_format\":\"docx\",\"output_path\":\"" + std::string(output) +
                     "\",\"input_bytes\":" + std::string(input_bytes) + ",\"output_bytes\":" + std::string(output_bytes);
  if (!extra_members.empty()) text += "," + std::string(extra_members);
  return text + "}";
}

// Three spellings of a request: an object with kind and title left out, an object whose kind is
// itself an object, and an array.
TEST(DocHelperProtocol, ReadsObjectAndArrayForms) {
  const auto plain = parse_helper_request(request_text(""));
  ASSERT_TRUE(plain) << plain.error().text();
  // With no kind member the request means conversion to Markdown, and with no title member the
  // title is empty rather than an error.
  EXPECT_EQ(plain->kind, DocHelperKind::ToMarkdown);
  EXPECT_FALSE(plain->title);
  EXPECT_EQ(plain->input_path, "/in.docx");
  EXPECT_EQ(plain->output_bytes, 1000u);

  // A kind may also be written as an object with the name as its one key and null as its value.
  const auto unit_form = parse_helper_request(request_text(R"("kind":{"office_to_pdf":null},"title":"T")"));
  ASSERT_TRUE(unit_form) << unit_form.error().text();
  EXPECT_EQ(unit_form->kind, DocHelperKind::OfficeToPdf);
  EXPECT_EQ(unit_form->title, "T");

  // The array gives the eight values by position: version, kind, title, input path, input format,
  // output path, input limit, output limit. White space around it is allowed.
  const auto array = parse_helper_request(
      R"( [3,"markdown_to_pages",null,"/a.md","md","/b.pages",536870912,67108864] )");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(array->kind, DocHelperKind::MarkdownToPages);
  EXPECT_EQ(array->input_bytes, 536870912u);
}

TEST(DocHelperProtocol, RefusesWhatTheReaderMustNotAccept) {
  const struct {
    std::string text;
    // Only the start of the message is given, because the position follows it. An empty string
    // marks the one request that must be accepted.
    std::string message_start;
  } cases[] = {
      {R"({"version":3,"input_format":"docx","output_path":"/o","input_bytes":1,"output_bytes":1})",
       "missing field `input_path`"},
      {request_text(R"("colour":1)"), "unknown field `colour`"},
      {request_text(R"("kind":"to_markdown","kind":"to_markdown")"), "duplicate field `kind`"},
      {request_text(R"("kind":"To_markdown")"),
       "unknown variant `To_markdown`, expected one of `to_markdown`, `markdown_to_pages`, `office_to_pdf`"},
      {request_text(R"("kind":5)"), "invalid type: integer `5`, expected variant identifier"},
      {request_text(""), ""},  // the valid base: checked below to prove the cases differ only in one point
      {request_text("", "-1"), "invalid value: integer `-1`, expected u32"},
      {request_text("", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {request_text("", "3", "1.5"), "invalid type: floating point `1.5`, expected u64"},
      {R"([3,"to_markdown",null,"/a","docx","/b",1])", "invalid length 7, expected struct Request with 8 elements"},
      {request_text("") + " x", "syntax error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Parsing judges the form alone: names, types and number ranges. Thus 4294967296, one more
    // than a u32 holds, is refused here, while a wrong version such as 2 gets through and is left
    // to the check.
    const auto parsed = parse_helper_request(c.text);
    if (c.message_start.empty()) {
      EXPECT_TRUE(parsed);
      continue;
    }
    // Must stop the test, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().text().starts_with(c.message_start)) << parsed.error().text();
    // Every refusal tells where it happened. The column is left open, so that a case need not
    // count its characters.
    EXPECT_NE(parsed.error().text().find(" at line 1 column "), std::string::npos) << parsed.error().text();
  }
}

// Paths are compared part by part: /a//b/ and /a/./b count as /a/b, so input and output would be
// the same file and the request is refused. A ".." is not resolved, so /a/../b and /b count as
// different.
TEST(DocHelperProtocol, CheckRefusesVersionPathsAndLimits) {
  const struct {
    const char* name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"version 2", request_text("", "2"), false},
      {"version 4", request_text("", "4"), false},
      {"relative input", request_text("", "3", "1", "1", "in.docx"), false},
      {"empty output", request_text("", "3", "1", "1", "/in.docx", ""), false},
      {"same path spelled /a//b/", request_text("", "3", "1", "1", "/a/b", "/a//b/"), false},
      {"same path through .", request_text("", "3", "1", "1", "/a/./b", "/a/b"), false},
      {"dot-dot compared as written", request_text("", "3", "1", "1", "/a/../b", "/b"), true},
      {"input_bytes 0", request_text("", "3", "0"), false},
      {"input_bytes largest", request_text("", "3", "536870912", "67108864"), true},
      {"input_bytes one more", request_text("", "3", "536870913"), false},
      {"output_bytes 0", request_text("", "3", "1", "0"), false},
      {"output_bytes one more", request_text("", "3", "1", "67108865"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_helper_request(c.text);
    // Each of these requests is well formed, so a refusal below comes from the check and not from
    // the reader.
    ASSERT_TRUE(parsed) << parsed.error().text();
    // The result is the failure, if there is one; an empty result means the request may run.
    const auto refused = check_helper_request(*parsed);
    EXPECT_EQ(!refused, c.accepted);
    if (refused) {
      EXPECT_EQ(refused->code, "protocol");
      EXPECT_EQ(refused->message,
                "Convert document '" + parsed->input_path + "': Invalid version, absolute paths or byte limits");
    }
  }
}

TEST(DocHelperProtocol, FailureMessagesAreCutAtACharacterBoundary) {
  DocHelperRequest request;
  request.input_path = "/x";
  // 23 bytes long. The limit covers the whole message, so the prefix takes its share of the 2048
  // bytes.
  const std::string prefix = "Convert document '/x': ";
  // Byte 2048 (the 2049th) falls on the second byte of "é".
  const std::string detail = std::string(2047 - prefix.size(), 'a') + "\xC3\xA9";
  // The message would be 23 + 2024 + 2 = 2049 bytes. A plain cut at 2048 would keep half of the
  // last character, so the cut moves back to 2047 and drops it whole.
  const Failure failure = doc_helper_failure(request, "io", detail);
  EXPECT_EQ(failure.message.size(), 2047u);
  EXPECT_EQ(failure.message, prefix + std::string(2047 - prefix.size(), 'a'));

  // 23 + 2025 = 2048 bytes, exactly the limit, so nothing is cut.
  const Failure whole = doc_helper_failure(request, "io", std::string(2048 - prefix.size(), 'b'));
  EXPECT_EQ(whole.message.size(), 2048u);
}

TEST(DocHelperProtocol, ResponseTextIsCompactWithTheProtocolEscapes) {
  // A response as first constructed is already a success with nothing to report.
  DocHelperResponse ok;
  EXPECT_EQ(doc_helper_write_response_json(ok),
            R"({"version":3,"status":"ok","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":null})");

  // The code needsOcr also turns the needs_ocr member to true. In the text, quotes, backslashes
  // and control characters are escaped, while the slash, byte 7F and the non-ASCII letter are
  // written as they are.
  DocHelperResponse failed = failure_response(Failure{"needsOcr", "tab\there \"q\" back\\slash/\x01\x7F é\n"});
  failed.warnings = {"w1", "w2"};
  EXPECT_EQ(doc_helper_write_response_json(failed),
            "{\"version\":3,\"status\":\"error\",\"warnings\":[\"w1\",\"w2\"],\"omissions\":{\"images\":0,\"links\":0},"
            "\"needs_ocr\":true,\"error\":{\"code\":\"needsOcr\",\"message\":\"tab\\there \\\"q\\\" back\\\\slash/"
            "\\u0001\x7F é\\n\"}}");
}

TEST(DocHelperProtocol, RequestIsWrittenInMemberOrderAndReadsBack) {
  DocHelperRequest request;
  request.input_path = "/tmp/.quorvanta-doc-a1b2c3/input.docx";
  request.input_format = "docx";
  request.output_path = "/tmp/.quorvanta-doc-a1b2c3/extracted \"x\".md";
  request.input_bytes = 536870912;
  request.output_bytes = 67108864;
  // Text already in the string shows that the writer appends to it and doesn't replace it.
  std::string text = "kept";
  ASSERT_TRUE(serialize_doc_helper_request(request, text).has_value());
  EXPECT_EQ(text,
            "kept{\"version\":3,\"kind\":\"to_markdown\",\"title\":null,\"input_path\":\"/tmp/.quorvanta-doc-a1b2c3/"
            "input.docx\",\"input_format\":\"docx\",\"output_path\":\"/tmp/.quorvanta-doc-a1b2c3/extracted "
            "\\\"x\\\".md\",\"input_bytes\":536870912,\"output_bytes\":67108864}");
  // The second request has another kind and a title with a non-ASCII letter, so the way back is
  // tested on more than default values. The quotes in the output path must survive it too.
  request.kind = DocHelperKind::OfficeToPdf;
  request.title = "T\u00e9";
  text.clear();
  ASSERT_TRUE(serialize_doc_helper_request(request, text).has_value());
  const auto back = parse_helper_request(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->kind, DocHelperKind::OfficeToPdf);
  EXPECT_EQ(back->title, "T\u00e9");
  EXPECT_EQ(back->output_path, request.output_path);

  // The byte FF can't occur in UTF-8, so the path has no JSON form.
  request.input_path = "/in\xff.docx";
  text = "kept";
  const auto refused = serialize_doc_helper_request(request, text);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "path contains invalid UTF-8 characters");
  // A refused request leaves the caller's string as it was, with no half-written object at its
  // end.
  EXPECT_EQ(text, "kept");
}

TEST(DocHelperProtocol, ResponseReadsItsOwnWrittenForm) {
  DocHelperResponse response = failure_response(Failure{"needsOcr", "scan"});
  response.warnings = {"w"};
  // Two different numbers, so that a mix-up of the counts between writing and reading would show.
  response.omissions = {3, 4};
  const auto back = parse_helper_response(doc_helper_write_response_json(response));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->status, "error");
  EXPECT_TRUE(back->needs_ocr);
  EXPECT_EQ(back->error, (Failure{"needsOcr", "scan"}));
  EXPECT_EQ(back->omissions, (Omissions{3, 4}));
  EXPECT_EQ(back->warnings, std::vector<std::string>{"w"});
  // Nesting deeper than 128 levels is refused.
  const std::string deep = "{\"version\":3,\"status\":\"ok\",\"warnings\":" + std::string(128, '[') +
                           std::string(128, ']') + ",\"needs_ocr\":false}";
  // The object is itself one level, so with 128 brackets inside it the text is 129 levels deep,
  // one too many.
  EXPECT_FALSE(parse_helper_response(deep).has_value());
}

}  // namespace
}  // namespace quorvanta::core::dochelper
