/*
 * Checks how the window is built and which fields it shows for each array type. The window tests
 * make a fresh uitest::Window, which starts the runtime and builds the form without FormCreate,
 * and then read geometry, colours, texts, hints and tab chain straight from the widgets. The
 * ShowBoxes tests write NumTH and ArrayType into the shared state first and call ShowBoxes after,
 * because that call carries the state to the widgets. layoutOf then condenses the hidden flags
 * into a Shown that can be compared.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QToolTip>
#include <ostream>

#include "Fakes.h"
#include "ui/qt/TypeButton.h"

namespace {

using uitest::Window;

// Searches direct children only, so a control moved into an inner container comes back null, just
// like one with a wrong name. The expected positions count on this, as they are relative to the
// window.
QWidget* child(ui::TForm1& form, const char* name) {
  return form.findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

TEST(Layout, EveryControlHasItsNamePlaceAndSize) {
  struct Case {
    const char* name;
    // The exact class name from the meta-object, namespace included, so a subclass with a
    // meta-object of its own does not match.
    const char* kind;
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
  Window w;
  // Shown before measuring, so whatever a show or a resize does to the children has already
  // happened when they are read.
  w.form->show();
  // The frame may be resized; nothing moves.
  w.form->resize(700, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* control = child(*w.form, c.name);
    // A missing control ends the whole test here, because the next lines dereference it. A wrong
    // class or place is only noted, and the loop goes on to the next control.
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->metaObject()->className(), c.kind);
    // geometry() is relative to the parent, which child() has pinned to the window, so these are
    // window coordinates without the frame.
    EXPECT_EQ(control->geometry(), QRect(c.x, c.y, c.w, c.h));
  }
}

// The form is read without being shown, so these are the values set while it was built, before a
// window manager can place or resize it.
TEST(Layout, WindowStartsWhereAndAsItShould) {
  Window w;
  EXPECT_EQ(w.form->objectName(), QStringLiteral("Form1"));
  EXPECT_STREQ(w.form->metaObject()->className(), "ui::TForm1");
  EXPECT_EQ(w.form->windowTitle(), QStringLiteral("Zimbrel (version 2)"));
  EXPECT_EQ(w.form->pos(), QPoint(200, 108));
  EXPECT_EQ(w.form->size(), QSize(362, 296));
  EXPECT_FALSE(w.form->windowIcon().isNull());
  const Qt::WindowFlags flags = w.form->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // No minimum is set, so the frame may be made smaller than its starting 362 by 296.
  EXPECT_EQ(w.form->minimumSize(), QSize(0, 0));
  const QFont font = w.form->font();
  EXPECT_TRUE(font.bold());
  // pixelSize() is -1 for a font sized in points, so this also proves that the size was given in
  // pixels and does not scale with the screen's DPI.
  EXPECT_EQ(font.pixelSize(), 11);
  // families() holds the requested names, so this passes on a machine without the font. value(0)
  // gives an empty string for an empty list instead of failing on the index.
  EXPECT_EQ(font.families().value(0), QStringLiteral("MS Sans Serif"));
}

TEST(Layout, BackgroundIsMaroonAndLabelsYellow) {
  Window w;
  w.form->show();
  // Renders the form and its children into an image. Image pixels equal window coordinates only at
  // a device pixel ratio of 1. The spot at x 158 lies right of the grids, which end at 8 + 142 =
  // 150, and left of the type buttons, which start at 168.
  const QImage image = w.form->grab().toImage();
  // An empty spot between the grids and the type buttons.
  EXPECT_EQ(image.pixelColor(158, 150), QColor(0x80, 0x00, 0x00));
  for (QLabel* label : {w.form->SectorText, w.form->NumText, w.form->RotateText, w.form->X2Text}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::yellow));
  }
  for (QPushButton* b :
       {w.form->ClearSCMultiButton, w.form->ClearTHMultiButton, w.form->ClearLTMultiButton,
        w.form->ClearAllButton, w.form->RefreshButton}) {
    SCOPED_TRACE(b->objectName().toStdString());
    EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(Qt::black));
  }
  // Unlike the black buttons above, this one takes the application's ordinary text colour, so the
  // expected value is looked up and not fixed.
  EXPECT_EQ(w.form->RepButton->palette().color(QPalette::ButtonText),
            QApplication::palette().color(QPalette::WindowText));
}

TEST(Layout, StartTextsAndSettings) {
  Window w;
  ui::TForm1& f = *w.form;
  struct Case {
    QLabel* label;
    const char* text;
  };
  for (const Case& c : {Case{f.SectorText, "0 SECTORS"}, Case{f.ThingText, "0 THINGS"},
                        Case{f.LightText, "0 LIGHTS"}, Case{f.OptionsText, "ARRAY TYPE"},
                        Case{f.NumText, "NUMBER OF COPIES"}, Case{f.C1Text, "U OFFSETS"},
                        Case{f.C2Text, "V OFFSETS"}, Case{f.SAText, "START ANGLE"},
                        Case{f.EAText, "END ANGLE"}, Case{f.RotateText, "ROTATE THINGS"}}) {
    EXPECT_EQ(c.label->text(), QLatin1String(c.text));
  }
  for (QLabel* l : {f.UText, f.VText, f.X1Text, f.Y1Text, f.Z1Text, f.X2Text, f.Y2Text, f.Z2Text}) {
    EXPECT_TRUE(l->alignment().testFlag(Qt::AlignRight)) << l->objectName().toStdString();
  }
  EXPECT_EQ(f.N1Box->text(), "1");
  EXPECT_EQ(f.N2Box->text(), "1");
  // EABox is checked apart from these, since it starts at 360: with SABox at 0 the two span a full
  // turn.
  for (QLineEdit* e : {f.XC1, f.YC1, f.ZC1, f.XC2, f.YC2, f.ZC2, f.SABox})
    EXPECT_EQ(e->text(), "0");
  EXPECT_EQ(f.EABox->text(), "360");
  EXPECT_EQ(f.RepButton->text(), "CREATE");
  // In a dialog either flag would let Enter in another field click the button, so both have to be
  // off.
  EXPECT_FALSE(f.RepButton->autoDefault());
  EXPECT_FALSE(f.RepButton->isDefault());
  EXPECT_TRUE(f.RotateCheckBox->isChecked());
  // isHidden() tells whether the widget itself is hidden, whatever its parents do. isVisible()
  // would be false for every control here, because the window has not been shown.
  EXPECT_TRUE(f.PBar->isHidden());
  EXPECT_EQ(f.PBar->minimum(), 0);
  EXPECT_EQ(f.PBar->maximum(), 100);
  EXPECT_TRUE(f.AdjoinSCList->isHidden());
  EXPECT_TRUE(f.AdjoinSFList->isHidden());
  EXPECT_EQ(f.BrumoLinkPic->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(f.BrumoLinkPic->pixmap().isNull());
}

TEST(Layout, GridsShowThreeColumnsOfNumbersOnly) {
  Window w;
  for (QTableWidget* g : {w.form->SGrid, w.form->TGrid, w.form->LGrid}) {
    SCOPED_TRACE(g->objectName().toStdString());
    EXPECT_EQ(g->columnCount(), 3);
    EXPECT_EQ(g->rowCount(), 3);
    EXPECT_TRUE(g->horizontalHeader()->isHidden());
    EXPECT_TRUE(g->verticalHeader()->isHidden());
    // Three columns of 40 take 120 of the grid's 142 pixels, which leaves space at the right for a
    // vertical scroll bar. Three rows of 15 take 45 of its 50.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g->columnWidth(c), 40);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g->rowHeight(r), 15);
    EXPECT_EQ(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Only the always-off policy is ruled out; a bar that comes when needed and one that is always
    // there both pass.
    EXPECT_NE(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    // With this off, Tab leaves the grid for the next control instead of walking through its
    // cells.
    EXPECT_FALSE(g->tabKeyNavigation());
  }
}

TEST(Layout, TypeButtonsAreOneExclusiveGroupWithLineButtonPressed) {
  Window w;
  ui::TForm1& f = *w.form;
  EXPECT_TRUE(f.TypeGroup->exclusive());
  EXPECT_EQ(f.TypeGroup->buttons().size(), 3);
  EXPECT_EQ(f.TypeGroup->checkedButton(), f.LineButton);
  for (ui::TypeButton* b : {f.LineButton, f.GridButton, f.ArcButton}) {
    // Without a focus policy a click on a type button leaves the focus in the field being edited,
    // and Tab passes the button by.
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(b->isCheckable());
  }
  EXPECT_EQ(f.LineButton->face(), ui::PictureState::Held);
  EXPECT_EQ(f.GridButton->face(), ui::PictureState::Up);
  // setDown() changes the look only: nothing is clicked, so GridButton is still unchecked. That
  // separates the Pressed face from the Held face of a checked button.
  f.GridButton->setDown(true);
  EXPECT_EQ(f.GridButton->face(), ui::PictureState::Pressed);
  f.ArcButton->setEnabled(false);
  EXPECT_EQ(f.ArcButton->face(), ui::PictureState::Disabled);
}

TEST(Layout, FacesOfTheTypePicturesDiffer) {
  for (ui::TypePicture kind :
       {ui::TypePicture::Line, ui::TypePicture::Grid, ui::TypePicture::Arc}) {
    std::vector<QImage> faces;
    for (ui::PictureState s : {ui::PictureState::Up, ui::PictureState::Disabled,
                               ui::PictureState::Pressed, ui::PictureState::Held}) {
      // Turned into images because QImage compares by content, which QPixmap does not offer.
      faces.push_back(ui::typeButtonPixmap(kind, s).toImage());
    }
    // Starting b at a + 1 compares each pair once: four faces give six comparisons for each kind.
    for (std::size_t a = 0; a < faces.size(); ++a) {
      for (std::size_t b = a + 1; b < faces.size(); ++b)
        EXPECT_NE(faces[a], faces[b]) << a << " " << b;
    }
  }
  // The loop compares states within one kind, so it would still pass if Line and Arc shared their
  // pictures. This comparison rules that out.
  EXPECT_NE(ui::typeButtonPixmap(ui::TypePicture::Line, ui::PictureState::Up).toImage(),
            ui::typeButtonPixmap(ui::TypePicture::Arc, ui::PictureState::Up).toImage());
}

TEST(Layout, HintsOnlyWhereWanted) {
  Window w;
  ui::TForm1& f = *w.form;
  // The hint for LineButton sits on the window, and the button's own stays empty; the next test
  // checks what is really shown over each.
  EXPECT_EQ(f.toolTip(), "Linear");
  EXPECT_TRUE(f.LineButton->toolTip().isEmpty());
  EXPECT_EQ(f.GridButton->toolTip(), "Rectangular");
  EXPECT_EQ(f.ArcButton->toolTip(), "Circular");
  EXPECT_EQ(f.BrumoLinkPic->toolTip(), "https://brumo.example/zimbrel");
  EXPECT_EQ(f.ClearSCMultiButton->toolTip(), "Clear Multiselected Sectors");
  EXPECT_EQ(f.ClearTHMultiButton->toolTip(), "Clear Multiselected Things");
  EXPECT_EQ(f.ClearLTMultiButton->toolTip(), "Clear Multiselected Lights");
  EXPECT_EQ(f.ClearAllButton->toolTip(), "Clear All Multiselections");
  EXPECT_EQ(f.RefreshButton->toolTip(), "Refresh Multiselections");
  const QSet<QWidget*> hinted = {f.GridButton,         f.ArcButton,          f.BrumoLinkPic,
                                 f.ClearSCMultiButton, f.ClearTHMultiButton, f.ClearLTMultiButton,
                                 f.ClearAllButton,     f.RefreshButton};
  // The search is recursive, so it also covers inner widgets such as the viewports and headers of
  // the grids. A hint set on one of those would fail here.
  for (QWidget* c : f.findChildren<QWidget*>()) {
    if (!hinted.contains(c)) {
      EXPECT_TRUE(c->toolTip().isEmpty()) << c->objectName().toStdString();
    }
  }
}

// The window's hint reaches LineButton, which has none; an edit, which has
// none either, shows nothing.
TEST(Layout, LineButtonShowsTheWindowsHintAndAnEditShowsNone) {
  Window w;
  w.form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.form.get()));
  struct Case {
    QWidget* over;
    QString shown;
  };
  // A hidden tip fades out with a delay, so the cases that show none come
  // before any that shows one.
  for (const Case& c :
       {Case{w.form->XC1, QString()}, Case{w.form->SGrid->viewport(), QString()},
        Case{w.form.get(), QString()}, Case{w.form->LineButton, QStringLiteral("Linear")},
        Case{w.form->ArcButton, QStringLiteral("Circular")}}) {
    SCOPED_TRACE(c.over->objectName().toStdString());
    // The form is asked at an empty spot between its controls, the others at their own centre.
    const QPoint local = c.over == w.form.get() ? QPoint(158, 150) : c.over->rect().center();
    QHelpEvent help(QEvent::ToolTip, local, c.over->mapToGlobal(local));
    // Delivered before the call returns, so the tip can be read at once. Qt offers a help event
    // that a widget leaves unaccepted to its parent, and that is how a hint of the window could
    // turn up over a child without one.
    QApplication::sendEvent(c.over, &help);
    EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.shown);
  }
  // The last case leaves a tip up, and it would otherwise outlive this test.
  QToolTip::hideText();
}

TEST(Layout, TabOrderFollowsTheFixedChain) {
  Window w;
  ui::TForm1& f = *w.form;
  const std::vector<QWidget*> order = {f.ClearSCMultiButton,
                                       f.RepButton,
                                       f.SGrid,
                                       f.TGrid,
                                       f.LGrid,
                                       f.EABox,
                                       f.XC1,
                                       f.YC1,
                                       f.ZC1,
                                       f.RotateCheckBox,
                                       f.ClearTHMultiButton,
                                       f.ClearLTMultiButton,
                                       f.N1Box,
                                       f.XC2,
                                       f.YC2,
                                       f.ZC2,
                                       f.N2Box,
                                       f.SABox,
                                       f.ClearAllButton,
                                       f.RefreshButton,
                                       f.PBar,
                                       f.AdjoinSCList,
                                       f.AdjoinSFList};
  // The focus chain holds every widget of the window, labels and inner widgets included, so the
  // walk has to be filtered down to the controls whose order matters.
  const QSet<QWidget*> listed(order.begin(), order.end());
  std::vector<QWidget*> walked;
  QWidget* w0 = f.ClearSCMultiButton;
  QWidget* at = w0;
  // The chain is a ring, so the walk ends when it is back at its first widget. Hidden widgets are
  // part of it, which is why PBar and the two Adjoin lists can be expected in the order.
  do {
    if (listed.contains(at)) walked.push_back(at);
    at = at->nextInFocusChain();
  } while (at != w0 && walked.size() < 100);
  // Must hold before the loop below uses one index for both lists.
  ASSERT_EQ(walked.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(walked[i], order[i]) << i << ": " << walked[i]->objectName().toStdString();
  }
}

// The visible groups of fields as one comparable value. The defaulted comparison covers the C1Text
// caption too, so a right set of fields under a wrong caption still fails.
struct Shown {
  bool n2, v2, circular, rotate;
  std::string c1;
  bool operator==(const Shown&) const = default;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// Without it a failed comparison would not print readable fields.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{N2 " << s.n2 << ", V offsets " << s.v2 << ", angles " << s.circular << ", rotate "
      << s.rotate << ", C1Text \"" << s.c1 << "\"}";
}

// Works on a form that was never shown, because it reads each widget's own hidden flag. The
// expectations inside report a half-shown group as a failure of the calling test.
Shown layoutOf(const ui::TForm1& f) {
  // True when every widget is in the wanted state. isHidden() == shown means the opposite state:
  // with shown true, one hidden widget makes the result false.
  auto all = [](std::initializer_list<const QWidget*> ws, bool shown) {
    for (const QWidget* w : ws) {
      if (w->isHidden() == shown) return false;
    }
    return true;
  };
  Shown s{};
  s.n2 = all({f.VText, f.N2Box}, true);
  // A group must be wholly shown or wholly hidden. If VText were shown and N2Box hidden, both
  // calls would give false and this would fail.
  EXPECT_TRUE(s.n2 || all({f.VText, f.N2Box}, false));
  s.v2 = all({f.C2Text, f.X2Text, f.Y2Text, f.Z2Text, f.XC2, f.YC2, f.ZC2}, true);
  EXPECT_TRUE(s.v2 || all({f.C2Text, f.X2Text, f.Y2Text, f.Z2Text, f.XC2, f.YC2, f.ZC2}, false));
  s.circular = all({f.SAText, f.EAText, f.SABox, f.EABox}, true);
  EXPECT_TRUE(s.circular || all({f.SAText, f.EAText, f.SABox, f.EABox}, false));
  s.rotate = all({f.RotateCheckBox, f.RotateText}, true);
  EXPECT_TRUE(s.rotate || all({f.RotateCheckBox, f.RotateText}, false));
  s.c1 = f.C1Text->text().toStdString();
  // Never touched by the layout.
  for (const QWidget* w :
       {static_cast<const QWidget*>(f.N1Box), static_cast<const QWidget*>(f.XC1),
        static_cast<const QWidget*>(f.C1Text), static_cast<const QWidget*>(f.RepButton)}) {
    EXPECT_FALSE(w->isHidden());
  }
  return s;
}

TEST(ShowBoxes, EachArrayTypeShowsItsFields) {
  struct Case {
    std::int32_t type;
    std::int32_t things;
    Shown shown;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0, {false, false, false, false, "U OFFSETS"}}, {1, 2, {false, false, false, false, "U OFFSETS"}},
      {2, 0, {true, true, false, false, "U OFFSETS"}},   {2, 2, {true, true, false, false, "U OFFSETS"}},
      {3, 0, {false, false, true, false, "CENTER"}},     {3, 2, {false, false, true, true, "CENTER"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Both numbers in one trace value: type 3 with 2 things reads 32.
    SCOPED_TRACE(c.type * 10 + c.things);
    // A new window for each case, so nothing left by the previous type can make the next one pass.
    Window w;
    w.state.NumTH = c.things;
    w.state.ArrayType = c.type;
    w.form->ShowBoxes();
    EXPECT_EQ(layoutOf(*w.form), c.shown);
  }
}

TEST(ShowBoxes, AnyOtherArrayTypeChangesNothing) {
  for (std::int32_t before : {1, 2, 3}) {
    for (std::int32_t other : {0, 4, -1, 100}) {
      // Reads as before and other together: 2 and 100 give 2100, 3 and -1 give 2999.
      SCOPED_TRACE(before * 1000 + other);
      Window w;
      w.state.NumTH = 1;
      w.state.ArrayType = before;
      w.form->ShowBoxes();
      // Taken from a valid pass and not written out, as this test asks only whether the second
      // call changes anything.
      const Shown expected = layoutOf(*w.form);
      w.state.NumTH = before == 3 ? 0 : 1;  // would change the rotate option if it were looked at
      w.state.ArrayType = other;
      w.form->ShowBoxes();
      EXPECT_EQ(layoutOf(*w.form), expected);
    }
  }
}

TEST(ShowBoxes, HiddenFieldsKeepWhatWasTyped) {
  Window w;
  w.state.ArrayType = 2;
  w.form->ShowBoxes();
  // XC2 belongs to the V offsets, which type 2 shows and type 3 hides, so the text has to survive
  // one hiding and one showing.
  w.form->XC2->setText("12.5");
  w.state.ArrayType = 3;
  w.form->ShowBoxes();
  w.state.ArrayType = 2;
  w.form->ShowBoxes();
  EXPECT_EQ(w.form->XC2->text(), "12.5");
}

}  // namespace
