// A stand-in for quorvanta-doc-helper in tests: it reads the request the
// engine wrote, checks its shape, then does what a script file tells it.
//
// The script is "standin.script" in the folder of the request's output, or
// in the folder above it (the job's destination, which holds the engine's
// private folder). One action per line:
//   copy <file>        the Markdown answer is the file's bytes (default: a short text)
//   warn <text>        adds a warning to an "ok" answer
//   omit <images> <links>  the omission counts of an "ok" answer (default 0 0)
//   respond <json>     prints this answer instead; "{input}" stands for the request's input path
//   stdout <n>         prints n bytes of "x" instead of an answer
//   sleep <seconds>    sleeps (after writing its pid to "standin.pid" beside the script)
//   allocate           asks for 1.5 GiB and reports the failure as a failed memory allocation
//   touch <file>       appends a byte to the file before answering
//   silent             exits 0 without writing anything
//   record <folder>    copies the request and its input (a file, or a Pages
//                      package folder) there ("request.json", "input")
//   pdf <text>         the output is a one-page PDF showing the text
// An "office_to_pdf" request answers a one-page PDF unless told otherwise;
// "markdown_to_pages" writes its Markdown after a "PAGES" line, which
// "to_markdown" of such a file answers again; other requests answer Markdown.
// The Pages check runs in the temporary folder: its script lies there.
// Built without sanitizers, so it runs under the engine's address-space cap.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engines/pdf/pdf_test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kPagesMark = "PAGES\n";

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a string member written without escapes by the engine.
std::string member(const std::string& request, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = request.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  return request.substr(start, request.find('"', start) - start);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A one-page Letter PDF showing `text` in Helvetica.
std::string one_page_pdf(const std::string& text) {
  return quorvanta::testing::make_test_pdf(
      {{quorvanta::testing::kLetterBox, "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET"}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--request-file") != 0) {
    std::fputs("usage: --request-file <path>\n", stderr);
    return 2;
  }
  const std::string request = read_all(argv[2]);
  const std::string input = member(request, "input_path");
  const std::string output = member(request, "output_path");
  const std::string kind = member(request, "kind");
  const bool shaped = (kind == "to_markdown" || kind == "office_to_pdf" || kind == "markdown_to_pages") &&
                      request.rfind("{\"version\":3,\"kind\":\"" + kind + "\",\"title\":", 0) == 0 &&
                      request.find(' ') == std::string::npos && !input.empty() && !output.empty() &&
                      (fs::is_regular_file(input) || (member(request, "input_format") == "pages" && fs::is_directory(input))) &&
                      !fs::exists(output);
  if (!shaped) {
    std::printf(R"({"version":3,"status":"error","warnings":[],"needs_ocr":false,"error":{"code":"protocol","message":"bad request"}})");
    return 0;
  }

  const fs::path folder = fs::path(output).parent_path();
  fs::path script = folder / "standin.script";
  if (!fs::exists(script)) script = folder.parent_path() / "standin.script";
  std::string markdown = kind == "office_to_pdf" ? one_page_pdf("Stand-in page") : "Stand-in text\n";
  if (kind == "markdown_to_pages") markdown = kPagesMark + read_all(input);
  if (kind == "to_markdown" && fs::is_regular_file(input)) {
    const std::string bytes = read_all(input);
    if (bytes.starts_with(kPagesMark)) markdown = bytes.substr(kPagesMark.size());
  }
  std::vector<std::string> warnings;
  std::string omissions = "0 0";
  std::string response;
  std::istringstream lines(fs::exists(script) ? read_all(script) : std::string());
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    const std::string action = line.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (action == "copy") {
      markdown = read_all(argument);
    } else if (action == "warn") {
      warnings.push_back(argument);
    } else if (action == "omit") {
      omissions = argument;
    } else if (action == "respond") {
      response = replace_all(argument, "{input}", input);
    } else if (action == "stdout") {
      response = std::string(std::stoul(argument), 'x');
    } else if (action == "sleep") {
      std::ofstream(script.parent_path() / "standin.pid") << getpid();
      std::this_thread::sleep_for(std::chrono::seconds(std::stoul(argument)));
    } else if (action == "allocate") {
      const std::size_t size = std::size_t{3} << 29;
      void* block = std::malloc(size);
      if (block == nullptr) {
        std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
        return 1;
      }
      std::memset(block, 1, size);
      std::free(block);
    } else if (action == "touch") {
      std::ofstream(argument, std::ios::app) << 'x';
    } else if (action == "silent") {
      return 0;
    } else if (action == "crash") {
      std::abort();
    } else if (action == "record") {
      fs::copy_file(argv[2], fs::path(argument) / "request.json", fs::copy_options::overwrite_existing);
      fs::remove_all(fs::path(argument) / "input");
      fs::copy(input, fs::path(argument) / "input", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else if (action == "pdf") {
      markdown = one_page_pdf(argument);
    }
  }
  if (response.empty()) {
    std::ofstream(output, std::ios::binary) << markdown;
    response = R"({"version":3,"status":"ok","warnings":[)";
    for (std::size_t i = 0; i < warnings.size(); ++i) response += (i ? ",\"" : "\"") + escape(warnings[i]) + "\"";
    const std::size_t gap = omissions.find(' ');
    response += R"(],"omissions":{"images":)" + omissions.substr(0, gap) + R"(,"links":)" + omissions.substr(gap + 1) +
                R"(},"needs_ocr":false,"error":null})";
  }
  std::fwrite(response.data(), 1, response.size(), stdout);
  return 0;
}
