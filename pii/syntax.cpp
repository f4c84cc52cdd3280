// Syntax checks of e-mail addresses, web URLs, IP addresses and the
// Verhoeff check digit.
#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pii/scan.h"

namespace quorvanta::pii {
namespace {

// Decides whether text already picked out as an e-mail address, web URL, IP address or digit
// string is well formed, without changing it or saying why it fails. The four public checks at the
// end are built from the small predicates before them. Control runs from the whole to its parts:
// an address is cut at its at sign and a URL is reduced to its host, and each piece goes to its
// own predicate, the first failure ending the check. No state is kept between calls, so they may
// run in any order.
bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_atext(unsigned char c) {
  if (c >= 0x80) return true;  // letters, marks and numbers of other scripts (the pattern let them in)
  if (is_ascii_alnum(static_cast<char>(c))) return true;
  return std::string_view("!#$%&'*+/=?^_`{|}~-").find(static_cast<char>(c)) != std::string_view::npos;
}

// The front and back tests come first because they make the look-ahead below valid: a dot met in
// the loop cannot be the last byte, so s[i + 1] exists. "a.b" passes, while ".a", "a." and "a..b"
// fail.
bool is_dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i + 1] == '.') return false;
    } else if (!is_atext(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

bool is_quoted_string(std::string_view s) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      // A backslash escapes the next byte, which must lie before the closing quote. If the
      // backslash is the last byte inside, it would escape the closing quote itself and leave the
      // string open.
      if (i + 2 >= s.size()) return false;
      ++i;
    } else if (s[i] == '"' || s[i] == '\n') {
      return false;
    }
  }
  return true;
}

// Exactly four decimal parts of one to three digits, each at most 255. Leading zeros are accepted
// and read as decimal, so "010" is 10 here, whereas whatwg_ipv4_number reads it as octal 8.
bool is_ipv4_decimal(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    // Reading stops after a fourth digit, which is enough to reject the part below and keeps value
    // under 10000 however long the run of digits is.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool is_ipv6(std::string_view s) {
  if (s.size() > 63) return false;
  // inet_pton needs a terminated string, which a view does not promise, hence the copy.
  std::string z(s);
  in6_addr out{};
  return inet_pton(AF_INET6, z.c_str(), &out) == 1;
}

// The domain of an address: dot-separated labels of letters, digits and
// hyphens, two at least, or an address literal in brackets.
bool is_email_domain(std::string_view d) {
  if (d.empty() || d.size() > 253) return false;
  if (d.front() == '[') {
    if (d.back() != ']') return false;
    std::string_view inner = d.substr(1, d.size() - 2);
    if (inner.starts_with("IPv6:")) return is_ipv6(inner.substr(5));
    return is_ipv4_decimal(inner);
  }
  std::size_t labels = 0;
  std::size_t start = 0;
  // The bound includes d.size() so that a trailing dot yields one more, empty label and is
  // rejected: "example.com." fails at its third label.
  while (start <= d.size()) {
    std::size_t dot = d.find('.', start);
    if (dot == std::string_view::npos) dot = d.size();
    std::string_view label = d.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      // Bytes from 0x80 up are accepted as they stand, so labels in other scripts pass without
      // conversion to ASCII. The 63 and 253 limits therefore count UTF-8 bytes, not characters.
      if (!(is_ascii_alnum(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80)) return false;
    }
    ++labels;
    start = dot + 1;
    if (dot == d.size()) break;
  }
  return labels >= 2;
}

// WHATWG IPv4 number: decimal, 0x hexadecimal or 0-prefixed octal.
std::optional<std::uint64_t> whatwg_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // A bare "0x" has lost its prefix by now and counts as zero. A single "0" does not get here,
  // since both prefixes need two characters; it is read as decimal.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0 || digit >= radix) return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot wrap on long input.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return v;
}

bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return whatwg_ipv4_number(last).has_value() && (last.starts_with("0x") || last.starts_with("0X"));
}

bool whatwg_ipv4(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::array<std::uint64_t, 4> parts{};
  std::size_t n = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (n == 4) return false;
    auto v = whatwg_ipv4_number(part);
    if (!v) return false;
    parts[n++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (parts[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier parts leave over. For "127.1", n is 2 and the
  // last part may be anything below 2^24; with four parts the limit is 256, and with a single part
  // 2^32.
  return parts[n - 1] < (1ull << (8 * (5 - n)));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The host of a special URL: IPv6 literal, IPv4 or a domain that UTS-46
// maps to ASCII without forbidden code points.
bool whatwg_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.back() != ']') return false;
    return is_ipv6(host.substr(1, host.size() - 2));
  }
  std::string decoded;
  for (std::size_t i = 0; i < host.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it is; the forbidden code point
    // test further down then refuses the host, as '%' is in that list.
    if (host[i] == '%' && i + 2 < host.size() + 0 && hex_value(host[i + 1]) >= 0 && hex_value(host[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(host[i + 1]) * 16 + hex_value(host[i + 2])));
      i += 2;
    } else {
      decoded.push_back(host[i]);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return false;
  std::array<char, 1024> out{};
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t length = uidna_nameToASCII_UTF8(idna, decoded.data(), static_cast<int32_t>(decoded.size()), out.data(),
                                          static_cast<int32_t>(out.size()), &info, &status);
  // Closed before the result is examined, so that none of the returns below leaks the handle.
  uidna_close(idna);
  if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(out.size())) return false;
  // Length and hyphen rules are DNS concerns the URL standard does not apply.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports faults in the name through info.errors, separately from status, so both have to be
  // tested.
  if ((info.errors & ~kIgnored) != 0) return false;
  std::string_view ascii(out.data(), static_cast<std::size_t>(length));
  if (ascii.empty()) return false;
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return false;
  }
  // This looks at the mapped ASCII form, not the input, so digits written as percent escapes or as
  // full-width characters are recognised as an IPv4 address too.
  if (ends_in_number(ascii)) return whatwg_ipv4(ascii);
  return true;
}

}  // namespace

bool is_email_address(std::string_view address) {
  // The last at sign separates the parts, because a quoted local part may hold one itself:
  // "a@b"@example.com has the domain example.com.
  std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  if (local.empty() || local.size() > 64) return false;
  if (!(is_dot_atom(local) || is_quoted_string(local))) return false;
  return is_email_domain(domain);
}

bool is_http_url_with_host(std::string_view url) {
  std::string_view rest;
  auto starts_ci = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (starts_ci("http:")) rest = url.substr(5);
  else if (starts_ci("https:")) rest = url.substr(6);
  else return false;
  // Special schemes take any number of slashes and backslashes before the authority.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, end);
  // Whatever stands before the last at sign is user information. It must go before the port is
  // looked for, or the colon in user:secret@host would be taken for the port separator.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::size_t bracket = authority.rfind(']');
  std::size_t colon = authority.rfind(':');
  // A colon starts a port only after the closing bracket, so the colons inside [::1] stay part of
  // the host, while [::1]:80 is split at the last one.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    std::string_view port = authority.substr(colon + 1);
    host = authority.substr(0, colon);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (!port.empty() && std::stoul(std::string(port)) > 65535) return false;
  }
  return whatwg_host(host);
}

bool is_ip_address(std::string_view text) {
  // IPv4 text has no colon, so one is enough to choose the IPv6 parser, also for mixed forms such
  // as ::ffff:1.2.3.4.
  if (text.find(':') != std::string_view::npos) return is_ipv6(text);
  return is_ipv4_decimal(text);
}

bool verhoeff_valid(std::string_view digits) {
  static constexpr std::array<std::array<std::uint8_t, 10>, 10> d{{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                                   {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                                                   {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
                                                                   {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                                                   {4, 0, 1, 2, 3, 9, 5, 6, 7, 8},
                                                                   {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                                                   {6, 5, 9, 8, 7, 1, 0, 4, 3, 2},
                                                                   {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                                                   {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
                                                                   {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}}};
  static constexpr std::array<std::array<std::uint8_t, 10>, 8> p{{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                                  {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                                                                  {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
                                                                  {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                                                                  {9, 4, 5, 3, 1, 2, 6, 8, 7, 0},
                                                                  {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                                                                  {2, 7, 9, 3, 8, 0, 6, 4, 1, 5},
                                                                  {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}}};
  if (digits.empty()) return false;
  std::uint8_t c = 0;
  std::size_t i = 0;
  // Runs from the right, so the check digit sits at position 0, and the row of p repeats every
  // eight positions. For "2363" the digits 3, 6, 3, 2 map through p to 3, 3, 3, 1, and c goes 3,
  // 1, 4, 0, which is valid. Separators must be removed beforehand, because any character that is
  // not a digit fails the check.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++i) {
    if (*it < '0' || *it > '9') return false;
    c = d[c][p[i % 8][static_cast<std::size_t>(*it - '0')]];
  }
  return c == 0;
}

}  // namespace quorvanta::pii
