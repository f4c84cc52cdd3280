/*
 * Answers what an OCR language code is called and which language tag it maps to, by scanning one
 * constant table for an exact match.
 */
#include "ocr/ocr_languages.h"

namespace quorvanta::ocr {

// The declared count fixes the size: a row too many does not compile, while a row too few leaves a
// blank entry at the end.
const std::array<OcrLanguage, kOcrLanguageCount> ocr_languages{{
    {"eng", "English", "en-US"},
    {"rus", "Russian", "ru-RU"},
    {"chi_sim", "Simplified Chinese", "zh-Hans"},
    {"chi_tra", "Traditional Chinese", "zh-Hant"},
    {"jpn", "Japanese", "ja-JP"},
    {"kor", "Korean", "ko-KR"},
    {"ara", "Arabic", "ar-SA"},
    {"heb", "Hebrew", "he-IL"},
    {"hin", "Hindi", "hi-IN"},
    {"mar", "Marathi", "mr-IN"},
    {"guj", "Gujarati", "gu-IN"},
    {"ben", "Bengali", "bn-IN"},
    {"tam", "Tamil", "ta-IN"},
    {"tel", "Telugu", "te-IN"},
}};

// Debian 12's tesseract-ocr-* language packs (1:4.1.0-2), the LSTM models
// tesseract 5 reads from /usr/share/tesseract-ocr/5/tessdata.
const std::array<OcrModelRecord, kOcrLanguageCount> ocr_model_table{{
#include "ocr/ocr_model_table.inc"
}};

// Debian 12's tesseract-ocr-osd (1:4.1.0-2).
const OcrModelRecord ocr_orientation_model{
    "osd", "9cf5d576fcc47564f11265841e5ca839001e7e6f38ff7f7aacf46d15a96b00ff", 10562727U};

// An unknown code comes back unchanged, as a view of the caller's own text, which must therefore
// outlive the result.
std::string_view ocr_language_display_name(std::string_view code) {
  for (const OcrLanguage& language : ocr_languages) {
    if (language.code == code) return language.display_name;
  }
  return code;
}

// Matching is case-sensitive, so "ENG" has no tag; serialize_helper_request skips such codes.
std::optional<std::string_view> ocr_language_tag(std::string_view code) {
  for (const OcrLanguage& language : ocr_languages) {
    if (language.code == code) return language.tag;
  }
  return std::nullopt;
}

}  // namespace quorvanta::ocr
