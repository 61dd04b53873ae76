#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The tool's own pictures, drawn in code: the array-type buttons' glyphs, the
// maker's logo and the application icon.
namespace ui {

enum class TypePicture { Line, Grid, Arc };

// The four faces of an array-type button.
enum class PictureState { Up, Disabled, Pressed, Held };

inline constexpr int kTypePictureSize = 21;

// A row, a grid or an arc of small squares on a transparent ground.
QPixmap typeButtonPicture(TypePicture kind, PictureState state);

// The maker's logo, filling `size`.
QPixmap makerLogo(QSize size);

// The window and taskbar icon.
QIcon applicationIcon();

}  // namespace ui
