#pragma once

#include <QPixmap>
#include <QToolButton>
#include <array>

#include "ui/qt/QtPictures.h"

namespace ui {

// A picture toggle button with one face for each of its four states: up,
// disabled, being pressed and held down.
class TypeButton : public QToolButton {
  Q_OBJECT
 public:
  TypeButton(TypePicture picture, QWidget* parent);

  // The face the button shows now.
  PictureState face() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<QPixmap, 4> faces_;
};

}  // namespace ui
