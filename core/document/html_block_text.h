// The text a reader sees in a Markdown HTML block (a README's centred
// `<div>` or `<p align=center>`, an HTML table): its tags go, the text
// between them stays, with white space collapsed as a browser does it.
// Block-level tags part paragraphs, `<br>` breaks a line, a picture leaves
// its alternative text; comments and the content of `<script>` and `<style>`
// are no text. Pure and safe on any thread.
#pragma once

#include <string_view>
#include <vector>

#include "core/document/document_model.h"

namespace quorvanta::core {

struct HtmlBlockText {
  std::vector<DocumentInlines> paragraphs;  // none empty
  bool pictures = false;                    // an `<img>` was left out
};

// `html` is valid UTF-8, the literal of one HTML block.
HtmlBlockText html_block_text(std::string_view html);

}  // namespace quorvanta::core
