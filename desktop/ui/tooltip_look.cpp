#include "desktop/ui/tooltip_look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleHintReturnMask>
#include <QStyleOption>
#include <QToolTip>

#include <optional>

#include "desktop/ui/widgets.h"

namespace quorvanta::desktop::ui {
namespace {

QPainterPath card_path(const QRectF& rect, float radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The application's style with the tooltip drawn as a card: everything else
// is the base style's.
class TooltipStyle final : public QProxyStyle {
 public:
  explicit TooltipStyle(const QString& base) : QProxyStyle(base) {}

  TooltipLook look;

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // The label's margin is one pixel more than this frame width.
    if (metric == PM_ToolTipLabelFrameWidth) return kTooltipPadding - 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_ToolTip_Mask && option != nullptr) {
      // Without a compositor the corners outside the card must not show.
      if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(answer)) {
        // The polygon's right and bottom edges leave their pixels out: one
        // more pixel each way keeps the border's last column and row.
        mask->region = QRegion(card_path(QRectF(option->rect).adjusted(0, 0, 1, 1), look.radius)
                                   .toFillPolygon()
                                   .toPolygon());
      }
      return 1;
    }
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_PanelTipLabel) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option->rect, to_qcolor(look.background));
    painter->setPen(QPen(to_qcolor(look.border), 1));
    painter->setBrush(to_qcolor(look.background));
    painter->drawPath(card_path(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), look.radius));
    painter->restore();
  }
};

QPointer<TooltipStyle>& installed_style() {
  static QPointer<TooltipStyle> style;
  return style;
}

}  // namespace

void apply_tooltip_look(const TooltipLook& look) {
  static std::optional<TooltipLook> applied;
  QPointer<TooltipStyle>& style = installed_style();
  if (style && applied == look) return;
  if (!style) {
    style = new TooltipStyle(QApplication::style()->name());
    QApplication::setStyle(style);  // the application owns it from here
  }
  style->look = look;
  applied = look;
  QPalette palette = QToolTip::palette();
  palette.setColor(QPalette::ToolTipBase, to_qcolor(look.background));
  palette.setColor(QPalette::ToolTipText, to_qcolor(look.text));
  palette.setColor(QPalette::Window, to_qcolor(look.background));
  palette.setColor(QPalette::WindowText, to_qcolor(look.text));
  QToolTip::setPalette(palette);
  QToolTip::setFont(to_qfont(Font{"Inter", FontWeight::Regular, kTooltipFontSize, 1.3F}));
}

}  // namespace quorvanta::desktop::ui
