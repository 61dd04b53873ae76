#include "ui/qt/TypeButton.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace ui {

TypeButton::TypeButton(TypePicture picture, QWidget* parent) : QToolButton(parent) {
  for (PictureState s :
       {PictureState::Up, PictureState::Disabled, PictureState::Pressed, PictureState::Held}) {
    // The state's value is the index, so the four states must number 0 to 3.
    faces_[static_cast<std::size_t>(s)] = typeButtonPixmap(picture, s);
  }
  setCheckable(true);
  setFocusPolicy(Qt::NoFocus);
  setIconSize(faces_[0].size());
}

PictureState TypeButton::face() const {
  // The order decides: disabled beats pressed, and pressed beats held, so a checked button shows
  // Pressed while the mouse is down on it.
  if (!isEnabled()) return PictureState::Disabled;
  if (isDown()) return PictureState::Pressed;
  if (isChecked()) return PictureState::Held;
  return PictureState::Up;
}

void TypeButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The face already shows the state; the style only draws the bevel, so it
  // must not tint the picture again.
  // Made for the screen's pixels, so that the style does not stretch it.
  const QPixmap& own = faces_[static_cast<std::size_t>(face())];
  const QPixmap picture = pixmapAtRatio(own, devicePixelRatio());
  QIcon icon;
  for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
    icon.addPixmap(picture, mode, QIcon::On);
    icon.addPixmap(picture, mode, QIcon::Off);
  }
  option.icon = icon;
  option.iconSize = own.size();
  option.toolButtonStyle = Qt::ToolButtonIconOnly;
  p.drawComplexControl(QStyle::CC_ToolButton, option);
}

}  // namespace ui
