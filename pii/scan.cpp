/*
 * Searches pages of text for personal data and reports each hit with the reasons for it.
 * pii_scan_text compiles the patterns once, then builds canonical blocks for each page and runs
 * the passes of each requested category over them. In most passes a pattern proposes candidates
 * and further checks decide; where digits fail, several passes try again with look-alike letters
 * read as digits. DetectorState is shared by the passes and carries the request, the page's
 * budget, its birth-date label boxes, cached answers and the result. A pass that returns stop ends
 * the rest of its page, and cancellation ends the whole scan.
 */
#include "pii/scan.h"

// Must stand before the include of pcre2.h: it selects the 8-bit library behind the plain pcre2_
// names, which is what fits UTF-8 text held in bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/error/utf8.h"
#include "pii/characters.h"
#include "pii/regions.h"

namespace quorvanta::pii {

// ---------------------------------------------------------------------------
// Patterns

namespace {

// Bounds of every search: a hostile page hits one of these long before it
// could stall the scan, and the page then ends as if its budget ran out.
constexpr std::uint32_t kMatchLimit = 1'000'000;
// Applies to the interpreter; PCRE2's machine code ignores the depth limit and is held by the
// match limit and by the size of its stack instead.
constexpr std::uint32_t kDepthLimit = 10'000;
constexpr std::size_t kJitStackSize = 1u << 20;

}  // namespace

struct PiiPattern::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  // Made once with the pattern and reused by every search: a pattern
  // belongs to one scan on one thread.
  pcre2_match_data* match_data = nullptr;
  bool jit = false;
  // build can return early with only some of the handles made, so each one is tested before it is
  // freed.
  ~Impl() {
    if (match_data != nullptr) pcre2_match_data_free(match_data);
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
    if (context != nullptr) pcre2_match_context_free(context);
    if (code != nullptr) pcre2_code_free(code);
  }
};

// The move operations and the destructor are defaulted here, below Impl, because destroying the
// owned Impl needs its full definition. A moved-from pattern has no Impl; search then reports no
// match and matches_whole reports false.
PiiPattern::PiiPattern(PiiPattern&&) noexcept = default;
PiiPattern& PiiPattern::operator=(PiiPattern&&) noexcept = default;
PiiPattern::~PiiPattern() = default;

// Compiles one expression together with everything a search needs. A failure to compile it, or to
// allocate the context or the match data, gives nothing; a failure of the JIT step does not, since
// the interpreter can run the same compiled code.
std::optional<PiiPattern> PiiPattern::build(std::string_view expression, bool use_jit) {
  auto impl = std::make_unique<Impl>();
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_UTF makes the pattern work on whole characters, and PCRE2_UCP makes \b and case folding
  // follow Unicode. The offsets that come back still count bytes, which is why callers can use
  // them directly on the text.
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (impl->code == nullptr) return std::nullopt;
  impl->context = pcre2_match_context_create(nullptr);
  if (impl->context == nullptr) return std::nullopt;
  pcre2_set_match_limit(impl->context, kMatchLimit);
  pcre2_set_depth_limit(impl->context, kDepthLimit);
  impl->match_data = pcre2_match_data_create_from_pattern(impl->code, nullptr);
  if (impl->match_data == nullptr) return std::nullopt;
  if (use_jit && pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE) == 0) {
    // The stack starts at 32 KiB and may grow to 1 MiB. If it cannot be created, the machine code
    // still runs on the small default stack that PCRE2 gives it, so jit is set either way.
    impl->jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackSize, nullptr);
    if (impl->jit_stack != nullptr) pcre2_jit_stack_assign(impl->context, nullptr, impl->jit_stack);
    impl->jit = true;
  }
  PiiPattern pattern;
  pattern.impl_ = std::move(impl);
  return pattern;
}

PiiPattern::Match PiiPattern::search(std::string_view subject, std::uint64_t from) const {
  // A start beyond the end counts as no match, so loops may step one past the text to finish.
  // Matches are reported as offsets from the start of the subject, not from `from`, and \b can
  // still look at the character before `from`.
  if (!impl_ || from > subject.size()) return {};
  // The subject was validated when the canonical text was built. A compiled
  // pattern goes to its machine code directly, the way pcre2_match would
  // hand it over for these options.
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // PCRE2_NO_UTF_CHECK skips validation, so the subject must be valid UTF-8 and `from` must lie on
  // a character boundary; anything else is undefined behaviour in PCRE2. This is why callers
  // advance with next_boundary and why has_birth_date_label trims its window to whole characters.
  int rc = impl_->jit ? pcre2_jit_match(impl_->code, bytes, subject.size(), from, PCRE2_NO_UTF_CHECK,
                                        impl_->match_data, impl_->context)
                      : pcre2_match(impl_->code, bytes, subject.size(), from, PCRE2_NO_UTF_CHECK,
                                    impl_->match_data, impl_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return {};
  // Every other error, such as the match limit, the depth limit or a full JIT stack, is reported
  // as one outcome. Callers therefore can tell "nothing here" from "gave up", which
  // for_each_candidate turns into a partial result.
  if (rc < 0) return {Outcome::limit, 0, 0};
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(impl_->match_data);
  return {Outcome::match, ov[0], ov[1]};
}

bool PiiPattern::matches_whole(std::string_view subject) const {
  if (!impl_) return false;
  // Uses pcre2_match even when machine code exists, because PCRE2 does not support anchoring at
  // match time in its JIT code and runs the interpreter for it. The text is validated here, so bad
  // UTF-8 gives a negative code and counts as no match, as does a limit that was hit.
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       PCRE2_ANCHORED | PCRE2_ENDANCHORED, impl_->match_data, impl_->context);
  return rc >= 0;
}

std::optional<PersonalDataPatterns> build_personal_data_patterns(bool use_jit) {
  PersonalDataPatterns p;
  bool ok = true;
  // The first expression that fails turns the later calls into no-ops, and the whole set is then
  // refused at the end. A caller never gets a set in which one pattern is silently empty.
  auto build = [&](PiiPattern& slot, std::string_view expression) {
    if (!ok) return;
    auto built = PiiPattern::build(expression, use_jit);
    if (!built) {
      ok = false;
      return;
    }
    slot = std::move(*built);
  };
  // One word of a name: letters and marks, with single dots, apostrophes or hyphens between
  // letters. "O'Brien" and "Jean-Luc" fit; "J." does not, because a joiner must be followed by a
  // letter.
  build(p.name_word, R"(^\p{L}[\p{L}\p{M}]*(?:[.'-]\p{L}[\p{L}\p{M}]*)*$)");
  // White space and line breaks are allowed around the dots and the @, so an address broken over
  // two lines is still one candidate. email_pass closes those gaps before it checks the address.
  build(p.email,
        R"((?:[\p{L}\p{M}\p{N}!#$%&'*+/=?^_`{|}~.-]+(?:[ \n]*\.[ \n]*[\p{L}\p{M}\p{N}!#$%&'*+/=?^_`{|}~.-]+)*|"(?:[^"\\\n]|\\.)*")[ \n]*@[ \n]*(?:[\p{L}\p{M}\p{N}-]+(?:[ \n]*\.[ \n]*[\p{L}\p{M}\p{N}-]+)+|\[(?:IPv6:)?[0-9A-Fa-f:.]+\]))");
  // Takes 2 to 31 digits or look-alike letters with spaces, brackets and hyphens between them. A
  // line break is not among the separators, so a run stays on one line. A longer run is cut at 31
  // and then fails the standalone check, because another digit follows.
  build(p.digit_run, R"([+(]?[0-9OIlSB](?:[ ()\-]*[0-9OIlSB]){1,30}\)?)");
  // Finds only the country code and the two check digits. The total length depends on the country,
  // so iban_pass collects the rest itself.
  build(p.iban_start, R"([A-Za-z]{2}[ -]{0,3}[0-9OIlSB]{2})");
  build(p.uk_nino, R"([A-Z][ -]{0,3}[A-Z](?:[ -]{0,3}[0-9OIlSB]){6}[ -]{0,3}[A-D])");
  build(p.india_pan, R"([A-Z]{5}[ -]{0,3}[0-9OIlSB]{4}[ -]{0,3}[A-Z])");
  // The widths let the year come first or last: "1990-05-17" and "17/05/1990" both fit. Which part
  // is the day is settled later, in birth_date_pass.
  build(p.numeric_date,
        R"([0-9OIlSB]{1,4}[ ]{0,2}[-/.][ ]{0,2}[0-9OIlSB]{1,2}[ ]{0,2}[-/.][ ]{0,2}[0-9OIlSB]{2,4})");
  // Three orders: "May 17, 1990", "17 May 1990" and "1990 May 17". The pattern accepts a word of
  // three to nine letters without testing that it names a month.
  build(p.month_name_date,
        R"((?i)(?:[a-z]{3,9}\.? +[0-9]{1,2},? +[0-9]{4}|[0-9]{1,2}[ -][a-z]{3,9}\.?[ -][0-9]{4}|[0-9]{4} +[a-z]{3,9}\.? +[0-9]{1,2}))");
  build(p.birth_date_label, R"((?i)\b(?:date[ \n]+of[ \n]+birth|birth[ \n]+date|dob)\b:?)");
  build(p.ip_candidate, R"([0-9A-Fa-f:.]{3,64})");
  build(p.web_url, R"((?i)https?://[^\s<>]{1,2048})");
  // The regions with a postal pattern. A requested region that is absent here gets a
  // no_postal_pattern warning from pii_scan_text, and the result becomes partial.
  const std::array<std::pair<RegionId, std::string_view>, 7> postal{{
      {kRegionUS, R"([0-9]{5}(?:-[0-9]{4})?)"},
      {kRegionGB, R"((?i)(?:GIR[ ]?0AA|[A-PR-UWYZ][A-HK-Y]?[0-9][A-HJKPSTUW0-9]?[ ]?[0-9][ABD-HJLNP-UW-Z]{2}))"},
      {kRegionIN, R"([1-9][0-9]{2}[ ]?[0-9]{3})"},
      {kRegionCA, R"((?i)[ABCEGHJ-NPRSTVXY][0-9][ABCEGHJ-NPRSTV-Z][ ]?[0-9][ABCEGHJ-NPRSTV-Z][0-9])"},
      {kRegionDE, R"([0-9]{5})"},
      {kRegionFR, R"([0-9]{5})"},
      {kRegionAU, R"([0-9]{4})"},
  }};
  for (const auto& [region, expression] : postal) {
    PostalPattern row{region, {}};
    build(row.pattern, expression);
    p.postal.push_back(std::move(row));
  }
  if (!ok) return std::nullopt;
  return p;
}

// ---------------------------------------------------------------------------
// Characters

namespace {

// Must stay in step with the class [0-9OIlSB] in the patterns: a letter allowed there but absent
// here would be matched and then never repaired.
bool is_lookalike_letter(char32_t c) { return c == 'B' || c == 'I' || c == 'O' || c == 'S' || c == 'l'; }

// Expects a character that is_lookalike_letter accepted; the default branch turns everything else
// into '1'.
char32_t lookalike_digit(char32_t c) {
  switch (c) {
    case 'B': return '8';
    case 'I': return '1';
    case 'O': return '0';
    case 'S': return '5';
    default: return '1';  // l
  }
}

// Plain digits are listed along with the letters because repair_look_alikes weighs the one against
// the other. Working byte by byte is enough: the bytes of a multi-byte character are all 0x80 or
// above and match neither test.
std::vector<LookalikeCandidate> lookalike_candidates(std::string_view text, std::uint64_t start, std::uint64_t end) {
  std::vector<LookalikeCandidate> out;
  for (std::uint64_t i = start; i < end; ++i) {
    char c = text[i];
    if (is_ascii_digit(static_cast<unsigned char>(c)) || is_lookalike_letter(static_cast<unsigned char>(c))) {
      out.push_back({i, static_cast<char32_t>(static_cast<unsigned char>(c))});
    }
  }
  return out;
}

// Compares single bytes, so `drop` has to be ASCII; part of a multi-byte character in it could
// tear other characters apart.
std::string remove_chars(std::string_view s, std::string_view drop) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool has_region(const PersonalDataScanRequest& request, RegionId region) {
  return std::find(request.regions.begin(), request.regions.end(), region) != request.regions.end();
}

// A request without a callback cannot be cancelled.
bool is_cancelled(const PersonalDataScanRequest& request) { return request.cancelled && request.cancelled(); }

// Cancellation check and candidate budget before a candidate is looked at.
bool take_candidate(DetectorState& state) {
  if (is_cancelled(*state.request)) {
    state.result.completion = ScanCompletion::cancelled;
    return false;
  }
  // The request can lower the budget but not raise it above the built-in maximum. When it is
  // spent, the page gets a warning and the result becomes partial, unless it is already cancelled,
  // which outranks partial.
  std::uint64_t budget = std::min(state.request->candidate_budget, kMaxCandidateBudget);
  if (state.page_candidates >= budget) {
    add_warning(state.result.scan_warnings, {ScanWarningTag::candidate_limit, state.page_index});
    if (state.result.completion != ScanCompletion::cancelled) state.result.completion = ScanCompletion::partial;
    return false;
  }
  // page_candidates starts again at 0 for each page and is what the budget limits;
  // candidates_examined runs on through the whole scan. Matches that then fail their checks have
  // been counted too.
  ++state.page_candidates;
  ++state.result.candidates_examined;
  return true;
}

// A search that hit a limit ends the page like a spent budget.
PassControl search_limit_hit(DetectorState& state) {
  add_warning(state.result.scan_warnings, {ScanWarningTag::candidate_limit, state.page_index});
  if (state.result.completion != ScanCompletion::cancelled) state.result.completion = ScanCompletion::partial;
  return PassControl::stop;
}

// The candidate loop: every match goes through the budget and the
// standalone check; a failed check searches again one character further.
template <typename Examine>
PassControl for_each_candidate(DetectorState& state, const PiiPattern& pattern, const CanonicalBlock& block,
                               bool strict, Examine&& examine) {
  const std::string_view text = block.text;
  std::uint64_t from = 0;
  while (from <= text.size()) {
    PiiPattern::Match m = pattern.search(text, from);
    if (m.outcome == PiiPattern::Outcome::limit) return search_limit_hit(state);
    if (m.outcome == PiiPattern::Outcome::no_match) break;
    if (!take_candidate(state)) return PassControl::stop;
    // A rejected match may hide an acceptable one that starts later inside it, so the search
    // resumes one character after its start, not after its end. Each retry costs a candidate from
    // the budget.
    if (!is_standalone_candidate(text, m.start, m.end, strict)) {
      if (m.start >= text.size()) break;
      from = next_boundary(text, m.start);
      continue;
    }
    examine(m.start, m.end);
    // After an examined match the search goes on behind it, so examined candidates do not overlap.
    // An empty match would be found again at the same place, so it moves on by a character, or
    // past the end of the text to finish the loop.
    from = m.end > m.start ? m.end : (m.end < text.size() ? next_boundary(text, m.end) : text.size() + 1);
  }
  return PassControl::proceed;
}

std::uint64_t visual_line_start(std::string_view text, std::uint64_t pos) {
  // Searching from pos - 1 keeps a newline at pos itself out of account. In "ab\ncd", positions 3
  // and 4 both give 3. Position 0 needs its own case, since 0 - 1 would wrap round.
  std::size_t nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  if (pos == 0 || nl == std::string_view::npos) return 0;
  return nl + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Candidate checks

bool is_standalone_candidate(std::string_view text, std::uint64_t start, std::uint64_t end, bool strict) {
  // A word character on either side means the match is a piece of something longer, as with the
  // digits in "A12345".
  auto before = char_before(text, start);
  if (before && is_word_character(*before)) return false;
  auto after = char_after(text, end);
  if (after && is_word_character(*after)) return false;
  if (!strict) return true;
  // Strict matching also looks back over spaces, brackets and hyphens for an earlier digit. In
  // "x12 345" the run "12 345" fails because of the x; a later retry reaches "345", which has a
  // space before it but is refused here because the walk back meets the 2.
  std::size_t i = start;
  while (i > 0) {
    std::size_t j = prev_boundary(text, i);
    char32_t c = char_at(text, j).first;
    if (c == ' ' || c == '(' || c == ')' || c == '-') {
      i = j;
      continue;
    }
    if (is_ascii_digit(c)) return false;
    break;
  }
  // A joining mark with a letter or digit beyond it ties the candidate to what stands before:
  // "12345" in "v1.12345" is refused. The same mark after a space is let through.
  if (before && (*before == '-' || *before == '.' || *before == '/' || *before == ':')) {
    auto before2 = char_before(text, prev_boundary(text, start));
    if (before2 && is_alphanumeric(*before2)) return false;
  }
  // Refuses "1234" in "1234.56" but keeps it in "1234." at the end of a sentence, because there no
  // digit follows the full stop.
  if (after && (*after == '.' || *after == '/' || *after == ':')) {
    auto after2 = char_after(text, next_boundary(text, end));
    if (after2 && is_ascii_digit(*after2)) return false;
  }
  return true;
}

// Reads look-alike letters as digits in a copy of text[start, end) and returns the copy with the
// list of changes. Gives nothing when there is nothing to change, so callers try the text as
// written first. The positions in the list refer to the block's text, not to the copy.
std::optional<std::pair<std::string, std::vector<RepairCandidate>>> repair_look_alikes(
    const PersonalDataScanRequest& request, std::string_view text, std::uint64_t start, std::uint64_t end,
    std::span<const LookalikeCandidate> candidates) {
  std::uint64_t all = candidates.size();
  std::uint64_t digits = 0;
  std::vector<RepairCandidate> repairs;
  for (const LookalikeCandidate& c : candidates) {
    if (is_ascii_digit(c.character)) ++digits;
    else if (is_lookalike_letter(c.character)) repairs.push_back({c.position, c.character, lookalike_digit(c.character)});
  }
  std::uint64_t max_repairs = std::min(request.max_lookalike_repairs, kMaxLookalikeRepairs);
  // At least three quarters of the candidates must already be digits. With 15 digits and one
  // letter, 60 is not below 48 and the repair goes ahead; "12OO" has 2 of 4, 8 is below 12, and it
  // is refused. Characters that are neither digit nor look-alike still count in `all` and so weigh
  // against a repair.
  if (repairs.empty() || repairs.size() > max_repairs || 4 * digits < 3 * all) return std::nullopt;
  std::string repaired(text.substr(start, end - start));
  for (const RepairCandidate& r : repairs) {
    if (r.canonical_position >= start && r.canonical_position < end) {
      // One byte replaces one byte, so the copy keeps its length and its separators, and offsets
      // into it stay aligned with the text.
      repaired[r.canonical_position - start] = static_cast<char>(r.replacement);
    }
  }
  return std::pair{std::move(repaired), std::move(repairs)};
}

std::vector<FindingExplanation> digit_run_explanations(PersonalDataCategory category,
                                                       const PersonalDataScanRequest& request,
                                                       std::string_view compact) {
  using enum PersonalDataCategory;
  // An empty answer means the digits are not of this category, and a non-empty one is the reason
  // for a finding. For phones the hints are tried in the order of the request and the first
  // accepted one wins; without a '+' and without requested regions there is nothing to try, so
  // nothing is found.
  if (category == phone) {
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    std::vector<RegionId> hints;
    if (compact.starts_with('+')) hints.push_back(kNoRegion);
    else hints = request.regions;
    const PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
    for (RegionId hint : hints) {
      // "ZZ" is the parser's code for an unknown region, which suffices for a number with a '+'
      // because that carries its own calling code. A hint that region_code does not know gives an
      // empty code and is skipped.
      std::string region_code_text = hint == kNoRegion ? "ZZ" : std::string(region_code(hint));
      if (region_code_text.empty()) continue;
      PhoneNumber number;
      if (util->ParseAndKeepRawInput(std::string(compact), region_code_text, &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        continue;
      }
      // The calling code counts as written in the text when a '+' or an
      // international dialling prefix (00, 011, …) introduced it. A number
      // the parser only guessed began with its calling code
      // (FROM_NUMBER_WITHOUT_PLUS_SIGN) is too easily a coincidence.
      const auto source = number.country_code_source();
      bool written = source == PhoneNumber::FROM_NUMBER_WITH_PLUS_SIGN || source == PhoneNumber::FROM_NUMBER_WITH_IDD;
      // Without either, a number counts only as the hint's own, and is then
      // valid exactly when it is valid for the hint: that one region's check
      // settles it before the parser looks through every region of its
      // calling code.
      if (!compact.starts_with('+') && !written && !util->IsValidNumberForRegion(number, region_code_text)) continue;
      // IsValidNumber is exactly this pair of calls; the region is needed below.
      std::string own;
      util->GetRegionCodeForNumber(number, &own);
      if (!util->IsValidNumberForRegion(number, own)) continue;
      // The number's region may be missing from the table: the library uses "001" for numbers
      // outside any country, such as those under +800. The finding then names the hint, or is
      // labelled as an international number when a '+' left no hint to name.
      std::optional<RegionId> own_region = region_from_code(own);
      bool accepted = compact.starts_with('+') || written || (own_region && *own_region == hint);
      if (!accepted) continue;
      if (own_region) return {FindingExplanation::phone_region(*own_region)};
      if (hint != kNoRegion) return {FindingExplanation::phone_region(hint)};
      return {FindingExplanation::format_match(labels::kInternationalPhone)};
    }
    return {};
  }
  if (category == financial) {
    if (is_valid_payment_card(compact)) {
      return {FindingExplanation::format_match(labels::kPaymentCard), FindingExplanation::checksum()};
    }
    return {};
  }
  if (category == id_number) {
    if (has_region(request, kRegionUS) && is_valid_us_ssn(compact)) {
      return {FindingExplanation::format_match(labels::kUsSsn)};
    }
    // The text may still hold a '+' or an unrepaired look-alike letter, so length and digits are
    // tested before the checksum. The first digit may be neither 0 nor 1.
    if (has_region(request, kRegionIN) && compact.size() == 12 &&
        compact.find_first_not_of("0123456789") == std::string_view::npos && compact[0] != '0' && compact[0] != '1' &&
        verhoeff_valid(compact)) {
      return {FindingExplanation::format_match(labels::kAadhaar), FindingExplanation::checksum()};
    }
  }
  return {};
}

SpanBox span_box(const CanonicalBlock& block, std::uint64_t start, std::uint64_t end) {
  // Starts inside out, so that the first corner replaces every bound. Tokens with an empty span
  // add nothing; if no others touch the range, a default box is returned, since infinities would
  // spoil the distance tests of the callers.
  SpanBox box{INFINITY, INFINITY, -INFINITY};
  bool any = false;
  const auto [first, last] = canonical_span_tokens(block, start, end);
  for (std::size_t i = first; i < last; ++i) {
    if (block.token_spans[i].start == block.token_spans[i].end) continue;
    any = true;
    for (const ocr::Point& p : block.tokens[i]->quad) {
      box.left = std::min(box.left, p.x);
      box.top = std::min(box.top, p.y);
      box.bottom = std::max(box.bottom, p.y);
    }
  }
  if (!any) return {};
  return box;
}

namespace {

std::vector<std::string_view> split_words(std::string_view s) {
  // The words are views into the argument, so its storage has to outlive the result.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_white_space(char_at(s, i).first)) i = next_boundary(s, i);
    std::size_t start = i;
    while (i < s.size() && !is_white_space(char_at(s, i).first)) i = next_boundary(s, i);
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool has_birth_date_label(std::span<const SpanBox> label_boxes, const CanonicalBlock& block, std::uint64_t start,
                          std::uint64_t end, const PiiPattern& label_pattern) {
  const std::string_view text = block.text;
  // Looks at up to 100 bytes on either side of the date. Both edges then move inward past UTF-8
  // continuation bytes, because search does not validate and half a character at an edge would be
  // undefined behaviour.
  std::uint64_t ws = start < 100 ? 0 : start - 100;
  while (ws < text.size() && ws > 0 && (static_cast<unsigned char>(text[ws]) & 0xC0) == 0x80) ++ws;
  std::uint64_t we = std::min<std::uint64_t>(end + 100, text.size());
  while (we > 0 && we < text.size() && (static_cast<unsigned char>(text[we]) & 0xC0) == 0x80) --we;
  std::string_view window = text.substr(ws, we - ws);
  std::uint64_t from = 0;
  while (from <= window.size()) {
    PiiPattern::Match m = label_pattern.search(window, from);
    if (m.outcome != PiiPattern::Outcome::match) break;
    std::uint64_t ls = ws + m.start;
    std::uint64_t le = ws + m.end;
    bool counted = true;
    std::size_t words = 0;
    if (ls <= start) {
      // Counts from the start of the label, so the label's own words are included. "Date of
      // birth:" already uses three of the five allowed, leaving room for two more before the date;
      // "DOB" leaves room for four. A label after the date is counted the same way, up to its end.
      words = split_words(text.substr(ls, start - ls)).size();
    } else if (le < end) {
      counted = false;
    } else {
      words = split_words(text.substr(end, le - end)).size();
    }
    if (counted && words < 6) return true;
    from = m.end > m.start ? m.end : m.end + 1;
  }
  SpanBox date = span_box(block, start, end);
  for (const SpanBox& label : label_boxes) {
    // The other accepted layout is a label on its own line with the date beneath it. Distances
    // scale with the label's height: for a label with left 50, top 100 and bottom 120, the date's
    // top must lie from 120 to 150 and its left edge from 40 to 60.
    double height = label.bottom - label.top;
    if (date.top >= label.bottom && date.top - label.bottom <= 1.5 * height &&
        std::fabs(date.left - label.left) <= 0.5 * height) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Category passes

namespace {

using enum PersonalDataCategory;

void record(DetectorState& state, const CanonicalBlock& block, std::uint64_t start, std::uint64_t end,
            PersonalDataCategory category, std::vector<FindingExplanation> explanations,
            std::span<const RepairCandidate> repairs = {}) {
  // The explanations arrive by value, so digit_run_pass can hand in a cached answer and the cache
  // keeps its own copy.
  add_finding(state, block, start, end, category, std::move(explanations), repairs);
}

PassControl text_pass(DetectorState& state, const CanonicalBlock& block) {
  // Every token becomes a finding without a pattern or a standalone check, yet each one still
  // takes a candidate from the budget and so can end the page.
  for (const TokenSpan& span : block.token_spans) {
    if (!take_candidate(state)) return PassControl::stop;
    record(state, block, span.start, span.end, text, {FindingExplanation::format_match(labels::kOcrText)});
  }
  return PassControl::proceed;
}

PassControl email_pass(DetectorState& state, const PersonalDataPatterns& patterns, const CanonicalBlock& block) {
  const std::string_view txt = block.text;
  return for_each_candidate(state, patterns.email, block, false, [&](std::uint64_t s, std::uint64_t e) {
    if (e - s > 1024) return;
    std::string compact;
    bool quoted = false;
    for (std::uint64_t i = s; i < e; ++i) {
      char c = txt[i];
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == ' ' || c == '\n' || c == '\t' || c == '\r')) continue;
      compact.push_back(c);
      // The byte after a backslash is copied along with it, so an escaped quote does not end the
      // quoted part.
      if (quoted && c == '\\' && i + 1 < e) compact.push_back(txt[++i]);
    }
    if (compact.size() > 254 || !is_email_address(compact)) return;
    record(state, block, s, e, email, {FindingExplanation::format_match(labels::kEmail)});
  });
}

// The word of `s` that ends at or before byte `end`, stripped of what is not
// a letter or digit at either end, in ASCII lower case; `end` moves to the
// word's start. Words are runs of characters other than white space, as
// split_words cuts them. Nothing when no word is left.
std::optional<std::string> word_before(std::string_view s, std::size_t& end) {
  std::size_t b = end;
  while (b > 0 && is_white_space(char_at(s, prev_boundary(s, b)).first)) b = prev_boundary(s, b);
  if (b == 0) {
    end = 0;
    return std::nullopt;
  }
  std::size_t a = b;
  while (a > 0 && !is_white_space(char_at(s, prev_boundary(s, a)).first)) a = prev_boundary(s, a);
  end = a;
  std::string_view w = s.substr(a, b - a);
  std::size_t x = 0;
  std::size_t y = w.size();
  while (x < y && !is_alphanumeric(char_at(w, x).first)) x = next_boundary(w, x);
  while (y > x && !is_alphanumeric(char_at(w, prev_boundary(w, y)).first)) y = prev_boundary(w, y);
  // A word made of punctuation alone, such as "-", comes back as an empty string, not as nothing,
  // so callers can tell it from the start of the line.
  return ascii_lower(std::string(w.substr(x, y - x)));
}

bool skipped_by_context(std::string_view text, std::uint64_t start) {
  // Decides from the same line whether a digit run is a sum, an order number or the like and
  // should be left alone. A currency sign counts when it directly touches the run.
  std::uint64_t line = visual_line_start(text, start);
  std::string_view before = text.substr(line, start - line);
  if (!before.empty()) {
    char32_t c = char_at(before, prev_boundary(before, before.size())).first;
    if (c == U'$' || c == U'£' || c == U'¥' || c == U'€') return true;
  }
  // Only the last two words of the line before the run decide.
  std::size_t end = before.size();
  const std::optional<std::string> nearest = word_before(before, end);
  if (!nearest) return false;
  static constexpr std::array<std::string_view, 7> kStop{"order", "price", "amount", "invoice", "version", "tracking",
                                                          "timestamp"};
  if (std::find(kStop.begin(), kStop.end(), *nearest) != kStop.end()) return true;
  // "No" and "number" say too little alone, so the word before them decides: in "Invoice No.
  // 12345678" the nearest word is "no" and the one before is "invoice", so the run is skipped.
  if (*nearest == "no" || *nearest == "number") {
    const std::optional<std::string> prior = word_before(before, end);
    if (prior && (*prior == "tracking" || *prior == "invoice" || *prior == "order")) return true;
  }
  return false;
}

// digit_run_explanations answered once per category and compact text on a
// page: the answer depends on nothing else, and the request does not change
// while the scan runs.
const std::vector<FindingExplanation>& digit_run_answer(DetectorState& state, PersonalDataCategory category,
                                                        std::string_view compact) {
  std::string key;
  key.reserve(compact.size() + 1);
  // The category goes first in the key because the same digits can be a card and not a phone
  // number. Empty answers are stored too, so a number that failed is not parsed again. The
  // returned reference points into the map, which is cleared at the start of each page.
  key.push_back(static_cast<char>(category));
  key.append(compact);
  auto [it, inserted] = state.digit_run_answers.try_emplace(std::move(key));
  if (inserted) it->second = digit_run_explanations(category, *state.request, compact);
  return it->second;
}

PassControl digit_run_pass(DetectorState& state, const PersonalDataPatterns& patterns, const CanonicalBlock& block,
                           PersonalDataCategory category) {
  const std::string_view txt = block.text;
  const PersonalDataScanRequest& request = *state.request;
  return for_each_candidate(state, patterns.digit_run, block, true, [&](std::uint64_t s, std::uint64_t e) {
    // The text as written is tried first, and look-alike letters are read as digits only when that
    // fails. For example, "4111 1111 1111 111l" is asked about again as "4111111111111111". The
    // finding then carries the list of changes.
    if (skipped_by_context(txt, s)) return;
    // The '+' is kept, because digit_run_explanations decides by it whether a phone number needs a
    // region hint.
    const std::string compact = remove_chars(txt.substr(s, e - s), " \t\n\r\f\v()-");
    if (const auto& explanations = digit_run_answer(state, category, compact); !explanations.empty()) {
      record(state, block, s, e, category, explanations);
      return;
    }
    auto candidates = lookalike_candidates(txt, s, e);
    auto repaired = repair_look_alikes(request, txt, s, e, candidates);
    if (!repaired) return;
    const auto& explanations = digit_run_answer(state, category, remove_chars(repaired->first, " \t\n\r\f\v()-"));
    if (!explanations.empty()) record(state, block, s, e, category, explanations, repaired->second);
  });
}

PassControl iban_pass(DetectorState& state, const PersonalDataPatterns& patterns, const CanonicalBlock& block) {
  const std::string_view txt = block.text;
  const PersonalDataScanRequest& request = *state.request;
  std::uint64_t from = 0;
  while (from <= txt.size()) {
    PiiPattern::Match m = patterns.iban_start.search(txt, from);
    if (m.outcome == PiiPattern::Outcome::limit) return search_limit_hit(state);
    if (m.outcome == PiiPattern::Outcome::no_match) break;
    // Set before the checks below, so that every `continue` moves forward. The search resumes just
    // behind the four opening characters, so it can hit the inside of the same IBAN: after "GB82"
    // in "GB82 WEST 1234" it finds "ST 12", which is dropped because a letter stands before it.
    from = m.end;
    if (!take_candidate(state)) return PassControl::stop;
    auto before = char_before(txt, m.start);
    if (before && is_alphanumeric(*before)) continue;
    std::string country = ascii_upper(std::string(txt.substr(m.start, 2)));
    auto length = iban_length_for_country(country);
    if (!length) continue;
    std::string taken;
    std::uint64_t last = m.start;
    std::uint64_t looked = 0;
    // Collects letters and digits until the country's length is reached, passing over spaces, line
    // breaks and hyphens; another character or 136 bytes ends it early. `last` stays just behind
    // the last character taken, so trailing separators are not part of the finding. An IBAN of 22
    // characters in groups of four spans 27 bytes.
    for (std::uint64_t i = m.start; i < txt.size() && looked < 136 && taken.size() < *length; ++i, ++looked) {
      char c = txt[i];
      if (is_ascii_alnum(static_cast<unsigned char>(c))) {
        taken.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        last = i + 1;
      } else if (c != ' ' && c != '\n' && c != '-') {
        break;
      }
    }
    if (taken.size() < *length) continue;
    // With the length fixed by the country, a further letter or digit right behind the last one
    // means a longer string, which is not cut down to fit.
    if (!is_standalone_candidate(txt, m.start, last, false) || !span_wraps_cleanly(block, m.start, last)) continue;
    std::vector<FindingExplanation> found{FindingExplanation::format_match(labels::kIban), FindingExplanation::checksum()};
    if (is_valid_iban(taken)) {
      record(state, block, m.start, last, financial, found);
      continue;
    }
    std::vector<LookalikeCandidate> candidates;
    // Repair is limited to text that holds nothing but digits and look-alikes after the country
    // code. Where other letters occur, an S or a B may be a real letter of the account number. The
    // scan reads the block's text and not `taken`, where 'l' has already become 'L' and would no
    // longer be recognised.
    bool all_numeric = true;
    std::size_t seen = 0;
    for (std::uint64_t i = m.start; i < last; ++i) {
      char c = txt[i];
      if (!is_ascii_alnum(static_cast<unsigned char>(c))) continue;
      if (seen++ < 2) continue;
      if (!is_ascii_digit(static_cast<unsigned char>(c)) && !is_lookalike_letter(static_cast<unsigned char>(c))) {
        all_numeric = false;
        break;
      }
      candidates.push_back({i, static_cast<char32_t>(static_cast<unsigned char>(c))});
    }
    if (!all_numeric) continue;
    auto repaired = repair_look_alikes(request, txt, m.start, last, candidates);
    if (!repaired) continue;
    // The repaired copy keeps its original case, so the country code has to be raised again. By
    // now each 'l' has become '1', so the change of case cannot turn it into 'L'.
    if (is_valid_iban(ascii_upper(remove_chars(repaired->first, " \t\n\r\f\v-")))) {
      record(state, block, m.start, last, financial, found, repaired->second);
    }
  }
  return PassControl::proceed;
}

PassControl national_id_pass(DetectorState& state, const PersonalDataPatterns& patterns, const CanonicalBlock& block) {
  // `leading` is the number of opening letters that are left alone, and `offered` the number of
  // characters after them that may be read as digits.
  struct Row {
    const PiiPattern* pattern;
    RegionId region;
    std::string_view label;
    bool (*valid)(std::string_view);
    std::size_t leading;
    std::size_t offered;
  };
  const std::array<Row, 2> rows{{{&patterns.uk_nino, kRegionGB, labels::kNationalInsurance, is_valid_uk_nino, 2, 6},
                                 {&patterns.india_pan, kRegionIN, labels::kPan, is_valid_india_pan, 5, 4}}};
  const std::string_view txt = block.text;
  for (const Row& row : rows) {
    if (!has_region(*state.request, row.region)) continue;
    PassControl control = for_each_candidate(state, *row.pattern, block, false, [&](std::uint64_t s, std::uint64_t e) {
      std::vector<FindingExplanation> found{FindingExplanation::format_match(row.label)};
      if (row.valid(remove_chars(txt.substr(s, e - s), " \t\n\r\f\v-"))) {
        record(state, block, s, e, id_number, found);
        return;
      }
      std::vector<LookalikeCandidate> candidates;
      std::size_t seen = 0;
      for (std::uint64_t i = s; i < e; ++i) {
        char c = txt[i];
        if (!is_ascii_alnum(static_cast<unsigned char>(c))) continue;
        // Counts letters and digits, not separators. In "AB l2 34 56 C" indexes 0 and 1 are passed
        // over, so the B is not taken for an 8, indexes 2 to 7 are offered, and the C at 8 ends
        // the loop. Five digits of six pass the three-quarters rule, four do not; for the other
        // row, three of four pass.
        std::size_t index = seen++;
        if (index < row.leading) continue;
        if (index >= row.leading + row.offered) break;
        candidates.push_back({i, static_cast<char32_t>(static_cast<unsigned char>(c))});
      }
      auto repaired = repair_look_alikes(*state.request, txt, s, e, candidates);
      if (repaired && row.valid(remove_chars(repaired->first, " \t\n\r\f\v-"))) {
        record(state, block, s, e, id_number, found, repaired->second);
      }
    });
    if (control == PassControl::stop) return control;
  }
  return PassControl::proceed;
}

PassControl birth_date_pass(DetectorState& state, const PersonalDataPatterns& patterns, const CanonicalBlock& block) {
  const std::string_view txt = block.text;
  const PersonalDataScanRequest& request = *state.request;
  // Decides how a date like "03/04/1990" may be read. With no regions or with the US among others,
  // month first is tried and then day first; with the US alone, month first only; without the US,
  // day first only.
  const bool month_first = request.regions.empty() || has_region(request, kRegionUS);
  const bool us_only = !request.regions.empty() &&
                       std::all_of(request.regions.begin(), request.regions.end(), [](RegionId r) { return r == kRegionUS; });
  const std::vector<FindingExplanation> found{FindingExplanation::format_match(labels::kDate),
                                              FindingExplanation::near_label(labels::kDateOfBirth)};
  auto plausible = [&](std::string_view date) {
    if (is_plausible_birth_date(date, request.reference_date, month_first)) return true;
    return !us_only && is_plausible_birth_date(date, request.reference_date, false);
  };
  PassControl control = for_each_candidate(state, patterns.numeric_date, block, true, [&](std::uint64_t s, std::uint64_t e) {
    // A plausible date alone is not reported; it needs a birth-date label nearby. The boxes tested
    // here come from collect_birth_label_boxes, which must have run for this page.
    if (!has_birth_date_label(state.birth_label_boxes, block, s, e, patterns.birth_date_label)) return;
    if (plausible(txt.substr(s, e - s))) {
      record(state, block, s, e, id_number, found);
      return;
    }
    auto candidates = lookalike_candidates(txt, s, e);
    auto repaired = repair_look_alikes(request, txt, s, e, candidates);
    if (repaired && plausible(repaired->first)) record(state, block, s, e, id_number, found, repaired->second);
  });
  if (control == PassControl::stop) return control;
  // With the month written out there is no doubt between day and month, so the month-first reading
  // is not tried, and no look-alike repair is made either.
  return for_each_candidate(state, patterns.month_name_date, block, false, [&](std::uint64_t s, std::uint64_t e) {
    if (has_birth_date_label(state.birth_label_boxes, block, s, e, patterns.birth_date_label) &&
        is_plausible_birth_date(txt.substr(s, e - s), request.reference_date, false)) {
      record(state, block, s, e, id_number, found);
    }
  });
}

PassControl address_pass(DetectorState& state, const PersonalDataPatterns& patterns, const CanonicalBlock& block) {
  const std::string_view txt = block.text;
  // The URL pattern runs on to the next white space or angle bracket, so closing punctuation such
  // as ")." is taken off before the host is checked. `e` is the callback's own copy; the search
  // still resumes behind the full match.
  PassControl control = for_each_candidate(state, patterns.web_url, block, false, [&](std::uint64_t s, std::uint64_t e) {
    while (e > s && std::string_view("),.;]").find(txt[e - 1]) != std::string_view::npos) --e;
    if (e > s && is_http_url_with_host(txt.substr(s, e - s))) {
      record(state, block, s, e, address, {FindingExplanation::format_match(labels::kWebUrl)});
    }
  });
  if (control == PassControl::stop) return control;
  control = for_each_candidate(state, patterns.ip_candidate, block, false, [&](std::uint64_t s, std::uint64_t e) {
    if (is_ip_address(txt.substr(s, e - s))) {
      record(state, block, s, e, address, {FindingExplanation::format_match(labels::kIpAddress)});
    }
  });
  if (control == PassControl::stop) return control;
  // The pattern and the strict standalone check are all the evidence for a postal code, so a row
  // is used only when its region was requested.
  for (const PostalPattern& row : patterns.postal) {
    if (!has_region(*state.request, row.region)) continue;
    control = for_each_candidate(state, row.pattern, block, true, [&](std::uint64_t s, std::uint64_t e) {
      record(state, block, s, e, address, {FindingExplanation::format_match(labels::kPostalCode)});
    });
    if (control == PassControl::stop) return control;
  }
  return PassControl::proceed;
}

}  // namespace

// Runs the passes of one category over one block and returns at the first stop. Names are passed
// over because a label and its value may lie in different blocks; name_pass handles them with all
// blocks at hand.
PassControl detect_personal_data(DetectorState& state, const PersonalDataPatterns& patterns,
                                 const CanonicalBlock& block, PersonalDataCategory category) {
  switch (category) {
    case text: return text_pass(state, block);
    case name: return PassControl::proceed;
    case email: return email_pass(state, patterns, block);
    case phone: return digit_run_pass(state, patterns, block, phone);
    case financial:
      if (digit_run_pass(state, patterns, block, financial) == PassControl::stop) return PassControl::stop;
      return iban_pass(state, patterns, block);
    case id_number:
      if (digit_run_pass(state, patterns, block, id_number) == PassControl::stop) return PassControl::stop;
      if (national_id_pass(state, patterns, block) == PassControl::stop) return PassControl::stop;
      if (birth_date_pass(state, patterns, block) == PassControl::stop) return PassControl::stop;
      return detect_mrz(state, block, nullptr);
    case address: return address_pass(state, patterns, block);
  }
  return PassControl::proceed;
}

// ---------------------------------------------------------------------------
// Names

namespace {

// The first label that fits wins, so "Name" has to come after "Name on card". Otherwise "Name on
// card: Ada" would be read as the label "Name" with the value "on card: Ada".
constexpr std::array<std::string_view, 19> kNameLabels{
    "Full name",  "Legal name",   "First name", "Last name",    "Surname",     "Given name(s)", "Given names",
    "Given name", "Account holder", "Account name", "Cardholder", "Card holder", "Name on card", "Beneficiary",
    "Recipient",  "Patient name", "Applicant",  "Holder",       "Name"};

bool ascii_iequal_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::size_t skip_white(std::string_view s, std::size_t i) {
  while (i < s.size() && is_white_space(char_at(s, i).first)) i = next_boundary(s, i);
  return i;
}

std::string_view trim_white(std::string_view s) {
  std::size_t a = skip_white(s, 0);
  std::size_t b = s.size();
  while (b > a && is_white_space(char_at(s, prev_boundary(s, b)).first)) b = prev_boundary(s, b);
  return s.substr(a, b - a);
}

}  // namespace

std::optional<NameLabelMatch> match_name_label(std::string_view text) {
  for (std::string_view label : kNameLabels) {
    if (!ascii_iequal_prefix(text, label)) continue;
    std::size_t i = label.size();
    // The label must end where a word ends: "Names of staff" does not count as "Name", because an
    // s follows. The colon is optional, so "Name Ada" is accepted.
    if (i < text.size()) {
      char32_t next = char_at(text, i).first;
      if (!is_white_space(next) && next != ':') continue;
    }
    i = skip_white(text, i);
    if (i < text.size() && text[i] == ':') ++i;
    i = skip_white(text, i);
    // An offset equal to the text's size means the label stands alone, which name_pass takes as a
    // sign to look in the row below.
    return NameLabelMatch{label, i};
  }
  return std::nullopt;
}

bool looks_like_name(const PersonalDataPatterns& patterns, std::string_view text) {
  text = trim_white(text);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); i = next_boundary(text, i)) {
    // Counts characters, not bytes, and leaves at the 65th, so a long paragraph is not walked to
    // its end.
    if (++characters > 64) return false;
  }
  // Keeps a bare label from being reported as the value of another label above it: "First name"
  // would otherwise pass as two words of a name.
  if (auto label = match_name_label(text); label && label->value_offset == text.size()) return false;
  auto words = split_words(text);
  if (words.empty() || words.size() > 6) return false;
  return std::all_of(words.begin(), words.end(), [&](std::string_view w) { return patterns.name_word.matches_whole(w); });
}

namespace {

// One line of a block with its position on the page. The block pointer refers to the caller's
// span, which has to outlive the rows.
struct Row {
  const CanonicalBlock* block;
  std::uint64_t start;
  std::uint64_t end;
  SpanBox box;
};

PassControl name_pass(DetectorState& state, const PersonalDataPatterns& patterns,
                      std::span<const CanonicalBlock> blocks) {
  std::vector<Row> rows;
  for (const CanonicalBlock& block : blocks) {
    std::uint64_t start = 0;
    while (start <= block.text.size()) {
      std::size_t nl = block.text.find('\n', start);
      std::uint64_t end = nl == std::string::npos ? block.text.size() : nl;
      rows.push_back({&block, start, end, span_box(block, start, end)});
      if (nl == std::string::npos) break;
      start = end + 1;
    }
  }
  // Puts lines from different blocks into reading order, from top to bottom and then from left to
  // right. The search for a value below relies on it: it can stop at the first row that lies too
  // far down.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.box.top != b.box.top) return a.box.top < b.box.top;
    return a.box.left < b.box.left;
  });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (!take_candidate(state)) return PassControl::stop;
    const Row& row = rows[r];
    std::string_view row_text = std::string_view(row.block->text).substr(row.start, row.end - row.start);
    auto label = match_name_label(row_text);
    if (!label) continue;
    const auto explanation = FindingExplanation::next_to_label(label->label);
    // Text after the label on the same line settles the matter: it is reported if it looks like a
    // name, and the rows below are not tried even if it does not.
    if (label->value_offset < row_text.size()) {
      if (looks_like_name(patterns, row_text.substr(label->value_offset))) {
        record(state, *row.block, row.start + label->value_offset, row.end, name, {explanation});
      }
      continue;
    }
    double height = row.box.bottom - row.box.top;
    // For a label alone, looks up to one and a half label heights down for a row whose left edge
    // is within half a height. Rows beside the label are passed over, because their top lies above
    // its bottom. The first aligned row decides, whether it looks like a name or not.
    for (std::size_t n = r + 1; n < rows.size(); ++n) {
      const Row& below = rows[n];
      if (below.box.top > row.box.bottom + 1.5 * height) break;
      if (below.box.top >= row.box.bottom && std::fabs(below.box.left - row.box.left) <= 0.5 * height) {
        std::string_view below_text = std::string_view(below.block->text).substr(below.start, below.end - below.start);
        if (looks_like_name(patterns, below_text)) {
          record(state, *below.block, below.start, below.end, name, {explanation});
        }
        break;
      }
    }
  }
  return PassControl::proceed;
}

void collect_birth_label_boxes(DetectorState& state, const PersonalDataPatterns& patterns,
                               std::span<const CanonicalBlock> blocks) {
  for (const CanonicalBlock& block : blocks) {
    const std::string_view txt = block.text;
    std::uint64_t from = 0;
    while (from <= txt.size()) {
      PiiPattern::Match m = patterns.birth_date_label.search(txt, from);
      if (m.outcome != PiiPattern::Outcome::match) break;
      std::uint64_t line_start = visual_line_start(txt, m.start);
      std::size_t nl = txt.find('\n', m.end);
      std::uint64_t line_end = nl == std::string_view::npos ? txt.size() : nl;
      // Keeps only labels with nothing else on their line, as in a form where the date is printed
      // underneath. Labels with other text beside them are left to the word count in
      // has_birth_date_label.
      if (trim_white(txt.substr(line_start, m.start - line_start)).empty() &&
          trim_white(txt.substr(m.end, line_end - m.end)).empty()) {
        state.birth_label_boxes.push_back(span_box(block, m.start, m.end));
      }
      from = m.end > m.start ? m.end : m.end + 1;
    }
  }
}

void set_partial(PersonalDataScanResult& result) {
  if (result.completion != ScanCompletion::cancelled) result.completion = ScanCompletion::partial;
}

}  // namespace

PersonalDataScanResult pii_scan_text(const PersonalDataScanRequest& request) { return pii_scan_text(request, true); }

PersonalDataScanResult pii_scan_text(const PersonalDataScanRequest& request, bool use_jit) {
  DetectorState state;
  state.request = &request;
  PersonalDataScanResult& result = state.result;
  if (is_cancelled(request)) {
    result.completion = ScanCompletion::cancelled;
    return result;
  }
  // Without a valid reference date the scan stops before any page, whatever categories were
  // requested, and returns a warning with a partial result.
  if (!is_valid_calendar_date(request.reference_date)) {
    add_warning(result.scan_warnings, {ScanWarningTag::invalid_reference_date, 0});
    result.completion = ScanCompletion::partial;
    return result;
  }
  auto patterns = build_personal_data_patterns(use_jit);
  if (!patterns) {
    add_warning(result.scan_warnings, {ScanWarningTag::patterns_unavailable, 0});
    result.completion = ScanCompletion::partial;
    return result;
  }
  // A missing postal pattern does not stop the scan; it is noted once here, before the pages. The
  // number in this warning is a region, whereas most other warnings carry a page index.
  if (request.categories.contains(address)) {
    for (RegionId region : request.regions) {
      bool known = std::any_of(patterns->postal.begin(), patterns->postal.end(),
                               [&](const PostalPattern& p) { return p.region == region; });
      if (!known) {
        add_warning(result.scan_warnings, {ScanWarningTag::no_postal_pattern, region});
        set_partial(result);
      }
    }
  }
  std::vector<std::uint64_t> seen_pages;
  for (const PersonalDataPage& page : request.pages) {
    if (is_cancelled(request)) {
      result.completion = ScanCompletion::cancelled;
      break;
    }
    // The first page with a given index is scanned and later ones are skipped with a warning.
    if (std::find(seen_pages.begin(), seen_pages.end(), page.page_index) != seen_pages.end()) {
      add_warning(result.scan_warnings, {ScanWarningTag::duplicate_page, page.page_index});
      set_partial(result);
      continue;
    }
    seen_pages.push_back(page.page_index);
    // These three hold data for one page and must be reset before its passes run: a leftover count
    // would shorten the page's budget, and leftover label boxes would be compared with dates on a
    // different page.
    state.page_candidates = 0;
    state.birth_label_boxes.clear();
    // Answers are kept for one page, so that they stay within its budget.
    state.digit_run_answers.clear();
    begin_findings_page(state, page.page_index);
    CanonicalText canonical =
        build_canonical_text(page, std::min(request.max_canonical_characters, kMaxCanonicalCharacters));
    for (const ScanWarning& warning : canonical.warnings) {
      add_warning(result.scan_warnings, warning);
      set_partial(result);
    }
    // Has to come before the category loop, because birth_date_pass reads the boxes while it works
    // through the blocks, and a label may sit in a later block than its date.
    if (request.categories.contains(id_number)) collect_birth_label_boxes(state, *patterns, canonical.blocks);
    for (PersonalDataCategory category : request.categories) {
      if (is_cancelled(request)) {
        result.completion = ScanCompletion::cancelled;
        break;
      }
      PassControl control = PassControl::proceed;
      if (category == name) {
        control = name_pass(state, *patterns, canonical.blocks);
      } else {
        for (const CanonicalBlock& block : canonical.blocks) {
          control = detect_personal_data(state, *patterns, block, category);
          if (control == PassControl::stop) break;
        }
        // The blocks have each been searched alone by detect_mrz; this step is given all of them
        // at once, and is left out when the page has already been stopped.
        if (category == id_number && control == PassControl::proceed) {
          control = detect_mrz_rows(state, canonical.blocks, nullptr);
        }
      }
      // Ends the remaining categories of this page only. The next page starts with a fresh budget,
      // unless the scan was cancelled, which is tested after the findings of this page are
      // finished.
      if (control == PassControl::stop) break;
    }
    finish_findings_page(state, canonical.blocks);
    if (result.completion == ScanCompletion::cancelled) break;
  }
  // The result is a member of `state`, not a local variable of its own, so without std::move it
  // would be copied.
  return std::move(state.result);
}

}  // namespace quorvanta::pii
