/*
 * Checks the Qt view where toolkit details matter: geometry, fonts, colours and hints, the order
 * of input against the core, painting while the event loop is blocked, text fit, the locale, and
 * the program's start and end. Nearly every test builds a QtWindow, a World whose harness drives a
 * Qt view, and reaches the live widgets through view() and ctl(). Tests of input or painting call
 * open() first, while layout tests read the widgets as built or just show the view. Results are
 * then read from the widgets, the shared state or the recorded dialog boxes. State that outlives a
 * test, such as locale variables and tooltips, is put back before the test ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QtTest/QTest>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "QtHarness.h"
#include "behaviour/World.h"
#include "host/Waiting.h"
#include "ui/qt/QtPictures.h"
#include "ui/qt/TypeButton.h"

namespace {

// The Qt view with a core attached, as the program builds them; FormCreate
// is not run.
struct QtWindow : uitest::World {
  QtWindow()
      : World(uitest::ViewKind{"Qt", [] { return std::make_unique<uitest::QtHarness>(); }}) {}
  // The cast is unchecked. It holds because the constructor gives World a factory that makes a
  // QtHarness, so changing one means changing the other.
  ui::QtView& view() { return static_cast<uitest::QtHarness&>(*harness).qtView(); }
};

using ui::Control;

// A control's widget as the kind it is.
template <class W>
W* ctl(const ui::QtView& view, Control c) {
  // The cast is unchecked, so a W that is not the widget's real class is undefined behaviour.
  // EveryControlHasItsNamePlaceAndSize pins the class of each control by name.
  return static_cast<W*>(view.widget(c));
}

// Looks among direct children only, so a control moved into a container widget comes back null
// even though its name still exists deeper down.
QWidget* child(ui::QtView& form, const char* name) {
  return form.findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

// Goes by object name, not by Control id, so a renamed widget fails here even if the view still
// maps its id correctly.
TEST(Layout, EveryControlHasItsNamePlaceAndSize) {
  struct Case {
    const char* name;
    const char* kind;
    // Logical pixels relative to the window, which is the parent of each control looked up here.
    int x, y, w, h;
  };
  // clang-format off
  const Case cases[] = {
      {"SectorText", "QLabel", 8, 10, 70, 13},          {"ClearSCMultiButton", "QPushButton", 106, 7, 45, 20},
      {"SGrid", "QTableWidget", 8, 32, 142, 50},        {"ThingText", "QLabel", 8, 98, 59, 13},
      {"ClearTHMultiButton", "QPushButton", 106, 96, 45, 20}, {"TGrid", "QTableWidget", 8, 120, 142, 50},
      {"LightText", "QLabel", 8, 186, 57, 13},          {"ClearLTMultiButton", "QPushButton", 106, 184, 45, 20},
      {"LGrid", "QTableWidget", 8, 208, 142, 50},       {"ClearAllButton", "QPushButton", 8, 268, 71, 20},
      {"RefreshButton", "QPushButton", 86, 268, 65, 20}, {"OptionsText", "QLabel", 170, 10, 79, 13},
      {"LineButton", "ui::TypeButton", 168, 32, 27, 27}, {"GridButton", "ui::TypeButton", 200, 32, 27, 27},
      {"ArcButton", "ui::TypeButton", 232, 32, 27, 27},  {"BrumoLinkPic", "QLabel", 264, 30, 90, 30},
      {"NumText", "QLabel", 168, 76, 123, 13},          {"UText", "QLabel", 168, 100, 10, 13},
      {"N1Box", "QLineEdit", 184, 96, 49, 21},          {"VText", "QLabel", 266, 100, 9, 13},
      {"N2Box", "QLineEdit", 280, 96, 49, 21},          {"C1Text", "QLabel", 168, 132, 69, 13},
      {"X1Text", "QLabel", 168, 156, 9, 13},            {"Y1Text", "QLabel", 168, 184, 9, 13},
      {"Z1Text", "QLabel", 168, 212, 9, 13},            {"XC1", "QLineEdit", 184, 152, 49, 21},
      {"YC1", "QLineEdit", 184, 180, 49, 21},           {"ZC1", "QLineEdit", 184, 208, 49, 21},
      {"C2Text", "QLabel", 267, 130, 68, 13},           {"X2Text", "QLabel", 266, 156, 9, 13},
      {"Y2Text", "QLabel", 266, 184, 9, 13},            {"Z2Text", "QLabel", 266, 212, 9, 13},
      {"XC2", "QLineEdit", 280, 152, 49, 21},           {"YC2", "QLineEdit", 280, 180, 49, 21},
      {"ZC2", "QLineEdit", 280, 208, 49, 21},           {"SAText", "QLabel", 266, 132, 87, 13},
      {"SABox", "QLineEdit", 266, 152, 49, 21},         {"EAText", "QLabel", 266, 186, 72, 13},
      {"EABox", "QLineEdit", 266, 208, 49, 21},         {"RotateCheckBox", "QCheckBox", 168, 243, 17, 15},
      {"RotateText", "QLabel", 188, 244, 102, 13},      {"PBar", "QProgressBar", 160, 268, 97, 20},
      {"RepButton", "QPushButton", 266, 268, 87, 20},   {"AdjoinSCList", "QListWidget", 264, 8, 17, 17},
      {"AdjoinSFList", "QListWidget", 288, 8, 17, 17},
  };
  // clang-format on
  QtWindow w;
  ui::QtView& f = w.view();
  // Shown before the resize, so that anything reacting to a size change gets its chance to move
  // the controls before their geometry is read.
  f.show();
  // The frame may be resized; nothing moves.
  f.resize(700, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* control = child(f, c.name);
    // Ends the test on a missing control, because the next lines dereference the pointer.
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), c.kind);
    EXPECT_EQ(control->geometry(), QRect(c.x, c.y, c.w, c.h));
  }
}

// The test never shows the window, so position and size are those the view gave itself, before a
// window system could adjust them.
TEST(Layout, WindowStartsWhereAndAsItShould) {
  QtWindow w;
  ui::QtView& f = w.view();
  EXPECT_EQ(f.objectName(), QStringLiteral("Form1"));
  EXPECT_STREQ(f.metaObject()->className(), "ui::QtView");
  EXPECT_EQ(f.windowTitle(), QStringLiteral("Zimbrel (version 2)"));
  EXPECT_EQ(f.pos(), QPoint(200, 108));
  EXPECT_EQ(f.size(), QSize(362, 296));
  EXPECT_FALSE(f.windowIcon().isNull());
  const Qt::WindowFlags flags = f.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // No minimum size, so the user may shrink the window below the area its controls cover.
  EXPECT_EQ(f.minimumSize(), QSize(0, 0));
  const QFont font = f.font();
  EXPECT_TRUE(font.bold());
  // Qt returns -1 here for a font sized in points, so this also proves that the size was set in
  // pixels and does not vary with the screen's DPI.
  EXPECT_EQ(font.pixelSize(), 11);
  // value(0) gives an empty string for an empty list, so a font without families fails the
  // comparison instead of reading out of range.
  EXPECT_EQ(font.families().value(0), QStringLiteral("MS Sans Serif"));
}

TEST(Layout, BackgroundIsMaroonAndLabelsYellow) {
  QtWindow w;
  ui::QtView& f = w.view();
  f.show();
  // The grab is in device pixels while the layout is in logical ones: at a ratio of 2 the spot
  // (158, 150) is read at (316, 300).
  const QImage image = f.grab().toImage();
  // An empty spot between the grids and the type buttons, in the grab's
  // device pixels.
  const QPoint spot = (QPointF(158, 150) * image.devicePixelRatio()).toPoint();
  EXPECT_EQ(image.pixelColor(spot), QColor(0x80, 0x00, 0x00));
  for (QLabel* label : {ctl<QLabel>(f, Control::SectorText), ctl<QLabel>(f, Control::NumText),
                        ctl<QLabel>(f, Control::RotateText), ctl<QLabel>(f, Control::X2Text)}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::yellow));
  }
  for (QPushButton* b : {ctl<QPushButton>(f, Control::ClearSCMultiButton),
                         ctl<QPushButton>(f, Control::ClearTHMultiButton),
                         ctl<QPushButton>(f, Control::ClearLTMultiButton),
                         ctl<QPushButton>(f, Control::ClearAllButton),
                         ctl<QPushButton>(f, Control::RefreshButton)}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(Qt::black));
  }
  // RepButton is the exception: its text follows the application palette's window text colour,
  // where the buttons above are fixed to black.
  EXPECT_EQ(ctl<QPushButton>(f, Control::RepButton)->palette().color(QPalette::ButtonText),
            QApplication::palette().color(QPalette::WindowText));
}

TEST(Layout, StartTextsAndSettings) {
  QtWindow w;
  ui::QtView& f = w.view();
  struct Case {
    QLabel* label;
    const char* text;
  };
  for (const Case& c : {Case{ctl<QLabel>(f, Control::SectorText), "0 SECTORS"},
                        Case{ctl<QLabel>(f, Control::ThingText), "0 THINGS"},
                        Case{ctl<QLabel>(f, Control::LightText), "0 LIGHTS"},
                        Case{ctl<QLabel>(f, Control::OptionsText), "ARRAY TYPE"},
                        Case{ctl<QLabel>(f, Control::NumText), "NUMBER OF COPIES"},
                        Case{ctl<QLabel>(f, Control::C1Text), "U OFFSETS"},
                        Case{ctl<QLabel>(f, Control::C2Text), "V OFFSETS"},
                        Case{ctl<QLabel>(f, Control::SAText), "START ANGLE"},
                        Case{ctl<QLabel>(f, Control::EAText), "END ANGLE"},
                        Case{ctl<QLabel>(f, Control::RotateText), "ROTATE THINGS"}}) {
    // The counts start at zero because no FormCreate has run, so these are the texts the view
    // itself builds with.
    EXPECT_EQ(c.label->text(), QLatin1String(c.text));
  }
  for (QLabel* l : {ctl<QLabel>(f, Control::UText), ctl<QLabel>(f, Control::VText),
                    ctl<QLabel>(f, Control::X1Text), ctl<QLabel>(f, Control::Y1Text),
                    ctl<QLabel>(f, Control::Z1Text), ctl<QLabel>(f, Control::X2Text),
                    ctl<QLabel>(f, Control::Y2Text), ctl<QLabel>(f, Control::Z2Text)}) {
    // Tests the one flag, leaving the vertical alignment free.
    EXPECT_TRUE(l->alignment().testFlag(Qt::AlignRight)) << l->objectName().toStdString();
  }
  EXPECT_EQ(ctl<QLineEdit>(f, Control::N1Box)->text(), "1");
  EXPECT_EQ(ctl<QLineEdit>(f, Control::N2Box)->text(), "1");
  for (QLineEdit* e : {ctl<QLineEdit>(f, Control::XC1), ctl<QLineEdit>(f, Control::YC1),
                       ctl<QLineEdit>(f, Control::ZC1), ctl<QLineEdit>(f, Control::XC2),
                       ctl<QLineEdit>(f, Control::YC2), ctl<QLineEdit>(f, Control::ZC2),
                       ctl<QLineEdit>(f, Control::SABox)})
    EXPECT_EQ(e->text(), "0");
  EXPECT_EQ(ctl<QLineEdit>(f, Control::EABox)->text(), "360");
  EXPECT_EQ(ctl<QPushButton>(f, Control::RepButton)->text(), "CREATE");
  // A QPushButton acts on Enter when it is a default or auto-default button, so both must be off
  // for RepButton to ignore that key.
  EXPECT_FALSE(ctl<QPushButton>(f, Control::RepButton)->autoDefault());
  EXPECT_FALSE(ctl<QPushButton>(f, Control::RepButton)->isDefault());
  EXPECT_TRUE(ctl<QCheckBox>(f, Control::RotateCheckBox)->isChecked());
  // isHidden() is needed here: with the window not shown, isVisible() would be false for every
  // control and prove nothing. isHidden() is true only for a child that was itself hidden.
  EXPECT_TRUE(ctl<QProgressBar>(f, Control::PBar)->isHidden());
  EXPECT_EQ(ctl<QProgressBar>(f, Control::PBar)->minimum(), 0);
  EXPECT_EQ(ctl<QProgressBar>(f, Control::PBar)->maximum(), 100);
  EXPECT_TRUE(ctl<QListWidget>(f, Control::AdjoinSCList)->isHidden());
  EXPECT_TRUE(ctl<QListWidget>(f, Control::AdjoinSFList)->isHidden());
  EXPECT_EQ(ctl<QLabel>(f, Control::BrumoLinkPic)->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(ctl<QLabel>(f, Control::BrumoLinkPic)->pixmap().isNull());
}

TEST(Layout, GridsShowThreeColumnsOfNumbersOnly) {
  QtWindow w;
  ui::QtView& f = w.view();
  for (QTableWidget* g :
       {ctl<QTableWidget>(f, Control::SGrid), ctl<QTableWidget>(f, Control::TGrid),
        ctl<QTableWidget>(f, Control::LGrid)}) {
    SCOPED_TRACE(g->objectName().toStdString());
    EXPECT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->rowCount(), 3);
    EXPECT_TRUE(g->horizontalHeader()->isHidden());
    EXPECT_TRUE(g->verticalHeader()->isHidden());
    // Three columns of 40 take 120 of the grid's 142 pixels, which leaves 22 for the frame and a
    // vertical scroll bar. Three rows of 15 take 45 of its 50.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g->columnWidth(c), 40);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g->rowHeight(r), 15);
    EXPECT_EQ(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Either remaining policy will do, as long as rows beyond the visible ones can be scrolled to.
    EXPECT_NE(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    // With this off, Tab leaves the grid for the next control instead of walking through its
    // cells.
    EXPECT_FALSE(g->tabKeyNavigation());
  }
}

TEST(Layout, TypeButtonsAreOneExclusiveGroupWithLineButtonPressed) {
  QtWindow w;
  ui::QtView& f = w.view();
  // Exclusive means that checking one button unchecks the others. The size of 3 on the next line
  // shows that the group holds nothing besides the type buttons.
  EXPECT_TRUE(ctl<ui::TypeButton>(f, Control::LineButton)->group()->exclusive());
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::LineButton)->group()->buttons().size(), 3);
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::LineButton)->group()->checkedButton(),
            ctl<ui::TypeButton>(f, Control::LineButton));
  for (ui::TypeButton* b :
       {ctl<ui::TypeButton>(f, Control::LineButton), ctl<ui::TypeButton>(f, Control::GridButton),
        ctl<ui::TypeButton>(f, Control::ArcButton)}) {
    // A click on a type button must not take the focus away from the edit being typed in.
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(b->isCheckable());
  }
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::LineButton)->face(), ui::PictureState::Held);
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::GridButton)->face(), ui::PictureState::Up);
  // setDown() changes only the pressed look and clicks nothing, so LineButton stays the checked
  // one. These changes come after the Held and Up checks because they alter the faces.
  ctl<ui::TypeButton>(f, Control::GridButton)->setDown(true);
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::GridButton)->face(), ui::PictureState::Pressed);
  ctl<ui::TypeButton>(f, Control::ArcButton)->setEnabled(false);
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::ArcButton)->face(), ui::PictureState::Disabled);
}

// The view shows the shared pixels as they are.
TEST(Layout, PicturesKeepTheirPixels) {
  // The shared images are compared as raw 32-bit values, so a conversion that alters even one
  // channel or the alpha fails.
  for (const ui::PixelImage& pixels :
       {ui::makerLogo(), ui::applicationIcon(),
        ui::typeButtonPicture(ui::TypePicture::Arc, ui::PictureState::Held)}) {
    const QImage image = ui::toQImage(pixels);
    ASSERT_EQ(image.width(), pixels.width);
    ASSERT_EQ(image.height(), pixels.height);
    // Must hold before the rows are read below: the cast to 32-bit words is meaningful only for a
    // format of that width, and the values match only if both sides are premultiplied.
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height; ++y) {
      // The scan line gives the stored value. QImage::pixel() would undo the premultiplication and
      // could round the colours.
      const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      for (int x = 0; x < pixels.width; ++x) ASSERT_EQ(row[x], pixels.at(x, y)) << x << "," << y;
    }
  }
  QtWindow w;
  ui::QtView& f = w.view();
  EXPECT_EQ(ctl<QLabel>(f, Control::BrumoLinkPic)->pixmap().toImage(),
            ui::toQImage(ui::makerLogo()));
}

TEST(Layout, HintsOnlyWhereWanted) {
  QtWindow w;
  ui::QtView& f = w.view();
  EXPECT_EQ(f.toolTip(), "Linear");
  EXPECT_TRUE(ctl<ui::TypeButton>(f, Control::LineButton)->toolTip().isEmpty());
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::GridButton)->toolTip(), "Rectangular");
  EXPECT_EQ(ctl<ui::TypeButton>(f, Control::ArcButton)->toolTip(), "Circular");
  EXPECT_EQ(ctl<QLabel>(f, Control::BrumoLinkPic)->toolTip(), "https://brumo.example/zimbrel");
  EXPECT_EQ(ctl<QPushButton>(f, Control::ClearSCMultiButton)->toolTip(),
            "Clear Multiselected Sectors");
  EXPECT_EQ(ctl<QPushButton>(f, Control::ClearTHMultiButton)->toolTip(),
            "Clear Multiselected Things");
  EXPECT_EQ(ctl<QPushButton>(f, Control::ClearLTMultiButton)->toolTip(),
            "Clear Multiselected Lights");
  EXPECT_EQ(ctl<QPushButton>(f, Control::ClearAllButton)->toolTip(), "Clear All Multiselections");
  EXPECT_EQ(ctl<QPushButton>(f, Control::RefreshButton)->toolTip(), "Refresh Multiselections");
  const QSet<QWidget*> hinted = {ctl<ui::TypeButton>(f, Control::GridButton),
                                 ctl<ui::TypeButton>(f, Control::ArcButton),
                                 ctl<QLabel>(f, Control::BrumoLinkPic),
                                 ctl<QPushButton>(f, Control::ClearSCMultiButton),
                                 ctl<QPushButton>(f, Control::ClearTHMultiButton),
                                 ctl<QPushButton>(f, Control::ClearLTMultiButton),
                                 ctl<QPushButton>(f, Control::ClearAllButton),
                                 ctl<QPushButton>(f, Control::RefreshButton)};
  // The search is recursive, so the inner parts of the grids and lists, such as viewports and
  // scroll bars, are covered along with the controls themselves.
  for (QWidget* c : f.findChildren<QWidget*>()) {
    if (!hinted.contains(c)) {
      EXPECT_TRUE(c->toolTip().isEmpty()) << c->objectName().toStdString();
    }
  }
}

// The window's hint reaches LineButton, which has none; an edit, which has
// none either, shows nothing.
TEST(Layout, LineButtonShowsTheWindowsHintAndAnEditShowsNone) {
  QtWindow w;
  ui::QtView& f = w.view();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  struct Case {
    QWidget* over;
    QString shown;
  };
  // A hidden tip fades out with a delay, so the cases that show none come
  // before any that shows one.
  for (const Case& c :
       {Case{ctl<QLineEdit>(f, Control::XC1), QString()},
        Case{ctl<QTableWidget>(f, Control::SGrid)->viewport(), QString()}, Case{&f, QString()},
        Case{ctl<ui::TypeButton>(f, Control::LineButton), QStringLiteral("Linear")},
        Case{ctl<ui::TypeButton>(f, Control::ArcButton), QStringLiteral("Circular")}}) {
    SCOPED_TRACE(c.over->objectName().toStdString());
    // The window's centre could fall on a control, so the window itself is probed at the empty
    // spot instead.
    const QPoint local = c.over == &f ? QPoint(158, 150) : c.over->rect().center();
    QHelpEvent help(QEvent::ToolTip, local, c.over->mapToGlobal(local));
    // Sent directly, so there is no hover delay to wait for. Qt offers an unhandled tooltip event
    // to the parent widgets in turn, which means the window's \"Linear\" could surface over any
    // child; the cases pin down where it may.
    QApplication::sendEvent(c.over, &help);
    // A tip that is not visible counts as an empty text, whatever text the tooltip last held.
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.shown);
  }
  // The tooltip is shared by the whole process, so it must not stay up into the next test.
  QToolTip::hideText();
}

// The core hears the release first: the layout is applied before the
// toolkit presses the button.
TEST(QtInput, ATypeButtonsReleaseReachesTheCoreBeforeItIsPressed) {
  QtWindow w;
  ui::QtView& f = w.view();
  ASSERT_TRUE(w.open());
  std::vector<std::int32_t> typeWhenToggled;
  // Reading the state inside the signal is what catches the order. Once the click is over, both
  // orders would leave the same values behind.
  QObject::connect(ctl<ui::TypeButton>(f, Control::GridButton), &QAbstractButton::toggled,
                   [&](bool on) {
                     if (on) typeWhenToggled.push_back(w.state.ArrayType);
                   });
  w.click(ui::Control::GridButton);
  // Comparing the whole list also proves that the button was switched on exactly once. Had the
  // toolkit gone first, the entry would be the type in force before the click.
  EXPECT_EQ(typeWhenToggled, std::vector<std::int32_t>{2});
}

// Space and Enter on RepButton are swallowed: it does not even go down.
TEST(QtInput, RepButtonIgnoresSpaceAndEnterWhileOthersTakeThem) {
  QtWindow w;
  ui::QtView& f = w.view();
  ASSERT_TRUE(w.open());
  ctl<QPushButton>(f, Control::RepButton)->setFocus();
  // Press and release are sent separately because a button that takes Space is down only between
  // the two.
  QTest::keyPress(ctl<QPushButton>(f, Control::RepButton), Qt::Key_Space);
  EXPECT_FALSE(ctl<QPushButton>(f, Control::RepButton)->isDown());
  QTest::keyRelease(ctl<QPushButton>(f, Control::RepButton), Qt::Key_Space);
  // Enter is covered by these flags rather than by a key event: with both off, QPushButton does
  // not click on it.
  EXPECT_FALSE(ctl<QPushButton>(f, Control::RepButton)->autoDefault());
  EXPECT_FALSE(ctl<QPushButton>(f, Control::RepButton)->isDefault());
  ctl<QPushButton>(f, Control::RefreshButton)->setFocus();
  QTest::keyPress(ctl<QPushButton>(f, Control::RefreshButton), Qt::Key_Space);
  EXPECT_TRUE(ctl<QPushButton>(f, Control::RefreshButton)->isDown());
  QTest::keyRelease(ctl<QPushButton>(f, Control::RefreshButton), Qt::Key_Space);
  // The counterpart to RepButton: this flag is what lets Enter click a focused button.
  EXPECT_TRUE(ctl<QPushButton>(f, Control::RefreshButton)->autoDefault());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  // The union of all areas painted so far, in the watched widget's own coordinates.
  QRegion region;

 protected:
  // Returning false passes the event on, so the widget still paints as usual. Returning true would
  // swallow the paint being counted.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      region += static_cast<QPaintEvent*>(e)->region();
    }
    return false;
  }
};

// A run blocks the event loop: paintNow must paint before it returns, the
// control itself while shown, the window under it once hidden.
TEST(QtPaint, PaintNowPaintsBeforeItReturns) {
  QtWindow w;
  ui::QtView& f = w.view();
  ASSERT_TRUE(w.open());
  // Delivers the paints left over from opening the window, so that the counters installed next see
  // only what the calls below cause.
  QCoreApplication::processEvents();
  PaintCounter bar, window;
  ctl<QProgressBar>(f, Control::PBar)->installEventFilter(&bar);
  f.installEventFilter(&window);
  w.form->showProgress(3);
  // No events are processed between the call and this check, so the paint can only have happened
  // inside showProgress().
  EXPECT_EQ(bar.paints, 1);
  w.form->stepProgress();
  // A lower bound, because one step may paint the bar more than once.
  EXPECT_GE(bar.paints, 2);
  const int barPaints = bar.paints;
  w.form->hideProgress();
  // Hiding must not paint the bar again; the paint belongs to the window, whose background has to
  // replace it.
  EXPECT_EQ(bar.paints, barPaints);
  EXPECT_GE(window.paints, 1);
  // The bar is a direct child of the window, so its geometry and the window's paint region share
  // one coordinate system.
  EXPECT_TRUE(window.region.contains(ctl<QProgressBar>(f, Control::PBar)->geometry()));
  PaintCounter caption;
  ctl<QPushButton>(f, Control::RepButton)->installEventFilter(&caption);
  w.form->setRepCaption("DONE");
  EXPECT_EQ(caption.paints, 1);
  EXPECT_EQ(ctl<QPushButton>(f, Control::RepButton)->text(), "DONE");
}

// The part of a control that its text may take: all of a label; a push
// button inside its bevel; an edit inside its frame and the margin the
// line edit keeps on either side of its text.
QRectF textRoom(QWidget* c) {
  // The style decides how much bevel or frame it takes, so the room is asked of the control's own
  // style and not computed from fixed numbers.
  QStyle* style = c->style();
  if (auto* button = qobject_cast<QPushButton*>(c)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  }
  if (auto* edit = qobject_cast<QLineEdit*>(c)) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom() fills only the fields common to all options. The frame width has to be set by
    // hand, or the style would not take the frame off the room.
    option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    // Taken off each side, so 4 in all: if the style leaves 45 of a 49 pixel wide edit, the text
    // may take 41.
    constexpr qreal kLineEditMargin = 2;
    return QRectF(style->subElementRect(QStyle::SE_LineEditContents, &option, edit))
        .adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
  }
  return c->contentsRect();
}

// Every text of the window, measured with its control's own font, fits in
// its control: the texts of the table and those a run shows. Run at each of
// the scale factors too (QT_SCALE_FACTOR, and a screen of that density).
TEST(TextFit, EveryTextFitsInsideItsControl) {
  QtWindow w;
  ui::QtView& f = w.view();
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  struct Shown {
    Control control;
    const char* text;
  };
  std::vector<Shown> texts;
  for (const ui::ControlSpec& c : ui::kControls) {
    // Controls with an empty text are skipped. The test reads the first character, so a text in
    // the table must not be null.
    if (*c.text) texts.push_back({c.id, c.text});
  }
  for (const Shown& s : {Shown{Control::SectorText, "2 SECTORS"},
                         Shown{Control::ThingText, "1 THING"}, Shown{Control::LightText, "1 LIGHT"},
                         Shown{Control::RepButton, "WAIT"}, Shown{Control::RepButton, "DONE"}}) {
    texts.push_back(s);
  }
  ASSERT_GT(f.devicePixelRatio(), 0);
  for (const Shown& s : texts) {
    SCOPED_TRACE(std::string(ui::spec(s.control).name) + " \"" + s.text + "\" at " +
                 std::to_string(f.devicePixelRatio()));
    QWidget* c = f.widget(s.control);
    // Passing the widget as paint device measures the text at that widget's resolution, which
    // matters when the test runs at another scale factor.
    const QFontMetricsF metrics(c->font(), c);
    const QSizeF need(metrics.horizontalAdvance(QString::fromUtf8(s.text)), metrics.height());
    const QRectF room = textRoom(c);
    // Guards the two checks below: a room larger than the control would let a clipped text pass.
    EXPECT_TRUE(QRectF(c->rect()).contains(room));
    // SectorText, for instance, is 70 by 13, so \"2 SECTORS\" may advance by at most 70 and the
    // font may be at most 13 high.
    EXPECT_LE(need.width(), room.width());
    EXPECT_LE(need.height(), room.height());
  }
}

// The locale variables of this process, set for a test and given back.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      // A variable that is not set stays nullopt, which keeps it apart from one set to an empty
      // text.
      if (qEnvironmentVariableIsSet(kNames[i])) saved_[i] = qgetenv(kNames[i]);
    }
  }
  // The environment belongs to the whole process, so this must also happen when an ASSERT leaves
  // the test early; a destructor sees to that.
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (saved_[i]) {
        qputenv(kNames[i], *saved_[i]);
      } else {
        qunsetenv(kNames[i]);
      }
    }
  }
  // Each variable set to its text, or unset where that is empty.
  void set(const char* all, const char* numeric, const char* lang) {
    // In the order of kNames, since the loop pairs the two by index. The texts are dereferenced,
    // so none may be null.
    const std::array<const char*, 3> values{all, numeric, lang};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      if (*values[i]) {
        qputenv(kNames[i], values[i]);
      } else {
        qunsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr std::array<const char*, 3> kNames{"LC_ALL", "LC_NUMERIC", "LANG"};
  std::array<std::optional<QByteArray>, 3> saved_;
};

// The program's view reads the user's numeric locale from the environment
// at its start and again on each locale change Qt announces, in the C
// library's order of the variables; Qt's own system locale keeps what it
// read at its start.
TEST(QtLocale, TheSeparatorIsTheEnvironmentsAtStartAndOnEachLocaleChange) {
  // Declared before the window, so it is destroyed after it and the old variables return only once
  // the view is gone.
  LocaleEnvironment environment;
  environment.set("", "de_DE.UTF-8", "en_US.UTF-8");
  // A view built now takes the comma from the German LC_NUMERIC, although LANG names a locale that
  // uses the point.
  EXPECT_EQ(ui::QtView().decimalSeparator(), ",");
  QtWindow w;
  // Without this flag LocaleView answers with its fixed point, and the environment would have no
  // effect on this window.
  static_cast<uitest::QtHarness&>(*w.harness).qtView().environmentLocale = true;
  ASSERT_TRUE(w.open());
  struct Case {
    const char *all, *numeric, *lang;
    const char* separator;
  };
  // LC_ALL wins over LC_NUMERIC, which wins over LANG, and an unset variable leaves the choice to
  // the next. So en_GB in LC_ALL beats two German settings, and \"C\" as LC_NUMERIC gives the
  // point despite a German LANG. The Arabic separator takes two bytes, so a separator has to be
  // handled as text and not as a single char.
  const Case cases[] = {
      {"", "", "en_US.UTF-8", "."},
      {"", "fr_FR.UTF-8@euro", "en_US.UTF-8", ","},
      {"en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", "."},
      {"", "C", "de_DE.UTF-8", "."},
      {"", "", "ar_EG.UTF-8", "\xD9\xAB"},
      {"de_AT", "", "", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separator);
    environment.set(c.all, c.numeric, c.lang);
    QEvent change(QEvent::LocaleChange);
    // sendEvent() delivers at once, so the new separator is already in force on the next line.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_EQ(w.form->decimalSeparator(), c.separator);
  }
  // CREATE reads with the one in force: "1,5" is taken, "1.5" refused.
  w.state.NumTH = 1;
  // Y is unreadable in any locale, so a run that accepts X stops at Y. The box shown therefore
  // tells which of the two was refused: \"1.5\" fails at X, \"1,5\" gets past it and fails at Y.
  w.harness->type(Control::YC1, "x");
  for (const char* typed : {"1.5", "1,5"}) {
    w.harness->type(Control::XC1, typed);
    w.click(Control::RepButton);
  }
  // Must hold before the boxes are indexed below.
  ASSERT_EQ(w.dialogs.boxes.size(), 2u);
  EXPECT_EQ(w.dialogs.boxes[0].text, "INVALID U-OFFSET X COORDINATE");
  EXPECT_EQ(w.dialogs.boxes[1].text, "INVALID U-OFFSET Y COORDINATE");
  // X was stored before Y was refused, and the comma was read as the decimal separator.
  EXPECT_EQ(w.state.Vec1.X, 1.5);
}

// The quit request is posted, not run: the program's loop ends as soon as
// it takes it, and not before.
TEST(QtEnd, EndProgramPostsAQuitThatEndsTheLoop) {
  ui::QtView view;
  // Called before any loop runs. A direct quit() would be lost at this point, while a posted
  // request waits in the queue until exec() takes it.
  view.endProgram();
  QTimer fallback;
  fallback.setSingleShot(true);
  // A lost request would leave exec() running forever. After ten seconds this ends it with 99, so
  // the test fails instead of hanging.
  QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  fallback.start(10000);
  // A quit ends the loop with 0, which tells it apart from the fallback's 99.
  EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace

namespace {

// A start-up that waits on the editor longer than its patience shows the
// window by itself, so that its close box is there to end the tool; one
// that does not leaves the showing to the program.
TEST(Startup, OnlyAStartUpThatWaitsLongShowsTheWindowByItself) {
  struct Case {
    const char* what;
    std::chrono::milliseconds wait;
    bool shown;
  };
  // The long wait goes 400 ms beyond the patience, to leave room for coarse sleeps. The short one
  // proves something only while kStartupPatience stays above 100 ms.
  const Case cases[] = {
      {"a long wait", ui::TForm1::kStartupPatience + std::chrono::milliseconds(400), true},
      {"a short wait", std::chrono::milliseconds(100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QtWindow w;
    bool shownWhileWaiting = false;
    // Plays the editor's slow answer. It captures locals of this loop pass by reference, so it has
    // to run before the pass ends, which it does within FormCreate().
    w.slowCall("Version", [&w, &c, &shownWhileWaiting] {
      const auto start = std::chrono::steady_clock::now();
      const auto until = start + c.wait;
      // Leaves as soon as the window is up, so the long case lasts little more than the patience.
      // The deadline ends the loop if the window never shows.
      while (std::chrono::steady_clock::now() < until && !w.view().isVisible()) {
        std::this_thread::sleep_for(host::kWaitSlice);
        // Reports the time since the wait began, not the length of the last slice, because that
        // total is what is weighed against the patience.
        w.form->whileWaiting(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start));
      }
      // Noted before the call returns, so that nothing FormCreate() does afterwards can change the
      // answer.
      shownWhileWaiting = w.view().isVisible();
    });
    w.form->FormCreate();
    EXPECT_EQ(shownWhileWaiting, c.shown);
    // In both cases no delayed showing may be left pending once the start-up is over, or the
    // window could still show itself later.
    EXPECT_EQ(w.view().delayedShow(), std::nullopt);
    EXPECT_FALSE(w.form->ending());
  }
}

}  // namespace
