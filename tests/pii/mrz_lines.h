// Machine-readable zones made by the tests: the lines of an ID card (TD1,
// TD2) or a passport (TD3) for one person, every check digit worked out as
// ICAO 9303 gives it. A TD1 number longer than nine characters runs on into
// the optional data, its check digit after it; a passport without a personal
// number leaves its check digit blank. And the ImageMagick command
// that draws a card with such a zone.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::pii::testing {

inline char mrz_check_digit(std::string_view field) {
  int sum = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    const int value = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0);
    sum += value * std::array{7, 3, 1}[i % 3];
  }
  return static_cast<char>('0' + sum % 10);
}

// `text` filled with '<' to `width` characters.
inline std::string mrz_field(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, '<');
  return out;
}

struct MrzPerson {
  std::string state = "FRA";
  std::string name = "ERIKSSON<<ANNA<MARIA";  // primary, "<<", secondary
  std::string birth = "740812";              // YYMMDD
  std::string sex = "F";
  std::string expiry = "340415";
  std::string number = "D23145890";
};

inline std::vector<std::string> td1_zone(const MrzPerson& p) {
  std::string l1 = "ID" + p.state;
  if (p.number.size() > 9) {
    l1 += p.number.substr(0, 9) + "<" + p.number.substr(9) + mrz_check_digit(p.number);
  } else {
    const std::string number = mrz_field(p.number, 9);
    l1 += number + mrz_check_digit(number);
  }
  l1 = mrz_field(l1, 30);
  std::string l2 = mrz_field(p.birth + mrz_check_digit(p.birth) + p.sex + p.expiry + mrz_check_digit(p.expiry) + p.state, 29);
  l2 += mrz_check_digit(l1.substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11));
  return {l1, l2, mrz_field(p.name, 30)};
}

inline std::vector<std::string> td2_zone(const MrzPerson& p) {
  const std::string number = mrz_field(p.number, 9);
  std::string l2 = number + mrz_check_digit(number) + p.state + p.birth + mrz_check_digit(p.birth) + p.sex + p.expiry +
                   mrz_check_digit(p.expiry);
  l2 = mrz_field(l2, 35);
  l2 += mrz_check_digit(l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 14));
  return {mrz_field("I<" + p.state + p.name, 36), l2};
}

inline std::vector<std::string> td3_zone(const MrzPerson& p) {
  const std::string number = mrz_field(p.number, 9);
  std::string l2 = number + mrz_check_digit(number) + p.state + p.birth + mrz_check_digit(p.birth) + p.sex + p.expiry +
                   mrz_check_digit(p.expiry) + std::string(15, '<');
  l2 += mrz_check_digit(l2.substr(0, 10) + l2.substr(13, 7) + l2.substr(21, 22));
  return {mrz_field("P<" + p.state + p.name, 44), l2};
}

// The two lines of the ICAO 9303 specimen passport, as printed there.
inline std::vector<std::string> specimen_passport_zone() {
  return {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
}

// Draws a card at 300 dpi in DejaVu Sans Mono into `quoted_path` (one shell
// word): the holder's name and birth date on its face and `zone` below them
// at `zone_points` (lines 1.65 of its em apart, 48 px at 7 pt, as on a
// card), the card 1011 × 638 px or as much larger as the zone needs; with
// noise as a scanner gives it, seeded so that every run reads the same.
inline std::string id_card_command(const std::vector<std::string>& zone, bool noise, int seed,
                                   const std::string& quoted_path, int zone_points = 7) {
  const double em = zone_points * 300.0 / 72.0;
  // DejaVu Sans Mono advances 0.602 em a character.
  const int line_width = static_cast<int>(zone.front().size() * 0.602 * em) + 1;
  const int spacing = static_cast<int>(em * 1.65 + 0.5);
  const int width = std::max(1011, line_width + 80);
  const int height = std::max(638, 240 + 60 + spacing * static_cast<int>(zone.size()) + 40);
  std::string command = "convert -seed " + std::to_string(seed) + " -units PixelsPerInch -density 300 -size " +
                        std::to_string(width) + "x" + std::to_string(height) +
                        " xc:white -font DejaVu-Sans-Mono -fill black"
                        " -pointsize 8 -annotate +40+80 'IDENTITY CARD' -annotate +40+140 ERIKSSON"
                        " -annotate +40+190 'ANNA MARIA' -annotate +40+240 12.08.1974 -pointsize " +
                        std::to_string(zone_points);
  int baseline = height - 40 - spacing * static_cast<int>(zone.size() - 1);
  for (const std::string& line : zone) {
    command += " -annotate +40+" + std::to_string(baseline) + " '" + line + "'";
    baseline += spacing;
  }
  if (noise) command += " -attenuate 0.6 +noise Gaussian -colorspace Gray";
  return command + " " + quoted_path;
}

}  // namespace quorvanta::pii::testing
