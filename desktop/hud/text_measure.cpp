#include "desktop/hud/text_measure.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::hud {

float QtTextMeasure::line_width(std::string_view text, const ui::Font& font) const {
  const QFontMetricsF metrics(ui::to_qfont(font));
  return static_cast<float>(metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

namespace {

// A number keeps the word after it on its line ("3.7 MB", "12 files"): the
// space after a digit becomes a no-break space for the layout only.
QString bind_numbers(QString text) {
  for (qsizetype i = 1; i < text.size(); ++i) {
    if (text[i] == QChar(' ') && text[i - 1].isDigit()) text[i] = QChar(0x00A0);
  }
  return text;
}

}  // namespace

std::vector<std::string> QtTextMeasure::wrap_lines(std::string_view text, const ui::Font& font,
                                                   float width) const {
  const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextLayout layout(bind_numbers(whole), ui::to_qfont(font));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<std::string> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max<qreal>(width, 1.0));
    lines.push_back(whole.mid(line.textStart(), line.textLength()).trimmed().toStdString());
  }
  layout.endLayout();
  return lines;
}

namespace {

// Without a running toolkit (update code driven by tests) text is measured
// with an average advance of 0.5 times the size.
class AverageMeasure final : public TextMeasure {
 public:
  float line_width(std::string_view text, const ui::Font& font) const override {
    return static_cast<float>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size()) *
           font.size * 0.5F;
  }
  std::vector<std::string> wrap_lines(std::string_view text, const ui::Font& font, float width) const override {
    const float advance = font.size * 0.5F;
    const auto per_line = static_cast<std::size_t>(std::max(1.0F, width / advance));
    std::vector<std::string> lines;
    std::string line;
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QString bound = bind_numbers(whole);
    qsizetype at = 0;
    for (const QString& word : bound.split(' ')) {
      // The word as the text has it, its bound spaces given back.
      const std::string w = whole.mid(at, word.size()).toStdString();
      at += word.size() + 1;
      const std::string joined = line.empty() ? w : line + " " + w;
      if (line.empty() || QString::fromStdString(joined).size() <= static_cast<qsizetype>(per_line)) {
        line = joined;
      } else {
        lines.push_back(line);
        line = w;
      }
    }
    lines.push_back(line);
    return lines;
  }
};

}  // namespace

const TextMeasure& default_text_measure() {
  static const QtTextMeasure toolkit;
  static const AverageMeasure average;
  if (QGuiApplication::instance() != nullptr) return toolkit;
  return average;
}

ui::Font hud_font(float size, ui::FontWeight weight) { return ui::Font{"Inter", weight, size, 1.3F}; }

}  // namespace quorvanta::desktop::hud
