#include "ui/Main.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
#include <QWindow>
#include <array>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/Replicate.h"
#include "host/Conversions.h"
#include "host/HostError.h"
#include "host/Object.h"
#include "ui/Brand.h"
#include "ui/ErrorReport.h"
#include "ui/qt/QtPictures.h"
#include "ui/qt/TypeButton.h"

namespace ui {
namespace {

const QColor kMaroon(0x80, 0x00, 0x00);

// The lowest editor version the tool works with, 0.845, in ten-thousandths.
constexpr long double kMinimumVersionScaled = 8450.0L;

// "MS Sans Serif" bold at 11 pixels; where that face is missing, the nearest
// bold sans face at the same pixel height.
QFont windowFont() {
  QFont font;
  font.setFamilies(QStringList{"MS Sans Serif", "Liberation Sans", "Nimbus Sans", "Arial",
                               "Helvetica", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setBold(true);
  return font;
}

void setColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

// "1 SECTOR", "0 SECTORS", "12 SECTORS".
QString countText(std::int32_t count, const char* singular) {
  QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(singular);
  if (count != 1) text += QLatin1Char('S');
  return text;
}

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = grid->item(row, column)) {
    item->setText(text);
    return;
  }
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled);
  grid->setItem(row, column, item);
}

// Writes a snapshot's item numbers three to a row. The grid only ever grows:
// every completed row of three adds one row below, even when nothing follows,
// and earlier rows are blanked rather than removed.
template <class ItemAt>
void fillGrid(QTableWidget* grid, std::int32_t count, ItemAt itemAt) {
  for (int r = 0; r < grid->rowCount(); ++r) {
    for (int c = 0; c < 3; ++c) setCell(grid, r, c, QString());
  }
  int c = 0;
  int r = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    setCell(grid, r, c, QString::number(itemAt(i)));
    ++c;
    if (c == 3) {
      c = 0;
      grid->setRowCount(grid->rowCount() + 1);
      ++r;
    }
  }
}

// One row of an adjoin list: the number as decimal text, 13 pixels high.
void appendNumber(QListWidget* list, std::int32_t number) {
  auto* item = new QListWidgetItem(QString::number(number));
  item->setSizeHint(QSize(0, 13));
  list->addItem(item);
}

}  // namespace

TForm1::TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs)
    : TForm1(state, runtime, dialogs, static_cast<Shell*>(nullptr)) {}

TForm1::TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell& shell)
    : TForm1(state, runtime, dialogs, &shell) {}

TForm1::TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell* shell)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      state_(state),
      runtime_(runtime),
      dialogs_(dialogs),
      shell_(shell) {
  if (shell_ == nullptr) {
    ownShell_ = std::make_unique<DesktopShell>();
    shell_ = ownShell_.get();
  }
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(kWindowCaption));
  setWindowIcon(applicationQIcon());
  setFont(windowFont());
  // The window's own hint; only LineButton, which has none, shows it.
  setToolTip(QStringLiteral("Linear"));
  move(kLeft, kTop);
  resize(kClientWidth, kClientHeight);
  createControls();
  createTabOrder();
  connectHandlers();
  readDecimalSeparator();
}

TForm1::~TForm1() = default;

void TForm1::createControls() {
  const QColor yellow(Qt::yellow);
  const QColor windowText = QApplication::palette().color(QPalette::WindowText);

  auto label = [&](QLabel*& field, const char* name, int x, int y, int w, int h, const char* text,
                   Qt::Alignment align = Qt::AlignLeft) {
    field = new QLabel(QString::fromUtf8(text), this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(x, y, w, h);
    field->setAlignment(align | Qt::AlignTop);
    setColour(field, QPalette::WindowText, yellow);
  };
  auto button = [&](QPushButton*& field, const char* name, int x, int y, int w, int h,
                    const char* text, const QColor& ink) {
    field = new QPushButton(QString::fromUtf8(text), this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(x, y, w, h);
    setColour(field, QPalette::ButtonText, ink);
  };
  auto edit = [&](QLineEdit*& field, const char* name, int x, int y, const char* text) {
    field = new QLineEdit(QString::fromUtf8(text), this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(x, y, 49, 21);
    setColour(field, QPalette::Text, windowText);
  };
  auto grid = [&](QTableWidget*& field, const char* name, int x, int y) {
    field = new QTableWidget(3, 3, this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(x, y, 142, 50);
    field->horizontalHeader()->hide();
    field->verticalHeader()->hide();
    field->horizontalHeader()->setMinimumSectionSize(1);
    field->verticalHeader()->setMinimumSectionSize(1);
    field->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    field->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    field->horizontalHeader()->setDefaultSectionSize(40);
    field->verticalHeader()->setDefaultSectionSize(15);
    for (int c = 0; c < 3; ++c) field->setColumnWidth(c, 40);
    for (int r = 0; r < 3; ++r) field->setRowHeight(r, 15);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field->setEditTriggers(QAbstractItemView::NoEditTriggers);
    field->setSelectionMode(QAbstractItemView::NoSelection);
    field->setTabKeyNavigation(false);
    field->setWordWrap(false);
    setColour(field, QPalette::Text, windowText);
  };
  const Qt::Alignment right = Qt::AlignRight;

  label(SectorText, "SectorText", 8, 10, 70, 13, "0 SECTORS");
  button(ClearSCMultiButton, "ClearSCMultiButton", 106, 7, 45, 20, "CLEAR", Qt::black);
  ClearSCMultiButton->setToolTip(QStringLiteral("Clear Multiselected Sectors"));
  grid(SGrid, "SGrid", 8, 32);
  label(ThingText, "ThingText", 8, 98, 59, 13, "0 THINGS");
  button(ClearTHMultiButton, "ClearTHMultiButton", 106, 96, 45, 20, "CLEAR", Qt::black);
  ClearTHMultiButton->setToolTip(QStringLiteral("Clear Multiselected Things"));
  grid(TGrid, "TGrid", 8, 120);
  label(LightText, "LightText", 8, 186, 57, 13, "0 LIGHTS");
  button(ClearLTMultiButton, "ClearLTMultiButton", 106, 184, 45, 20, "CLEAR", Qt::black);
  ClearLTMultiButton->setToolTip(QStringLiteral("Clear Multiselected Lights"));
  grid(LGrid, "LGrid", 8, 208);
  button(ClearAllButton, "ClearAllButton", 8, 268, 71, 20, "CLEAR ALL", Qt::black);
  ClearAllButton->setToolTip(QStringLiteral("Clear All Multiselections"));
  button(RefreshButton, "RefreshButton", 86, 268, 65, 20, "REFRESH", Qt::black);
  RefreshButton->setToolTip(QStringLiteral("Refresh Multiselections"));
  // On this platform the focused button answers Enter as well as Space.
  for (QPushButton* b : {ClearSCMultiButton, ClearTHMultiButton, ClearLTMultiButton, ClearAllButton,
                         RefreshButton}) {
    b->setAutoDefault(true);
  }

  label(OptionsText, "OptionsText", 170, 10, 79, 13, "ARRAY TYPE");
  LineButton = new TypeButton(TypePicture::Line, this);
  LineButton->setObjectName(QStringLiteral("LineButton"));
  LineButton->setGeometry(168, 32, 27, 27);
  GridButton = new TypeButton(TypePicture::Grid, this);
  GridButton->setObjectName(QStringLiteral("GridButton"));
  GridButton->setGeometry(200, 32, 27, 27);
  GridButton->setToolTip(QStringLiteral("Rectangular"));
  ArcButton = new TypeButton(TypePicture::Arc, this);
  ArcButton->setObjectName(QStringLiteral("ArcButton"));
  ArcButton->setGeometry(232, 32, 27, 27);
  ArcButton->setToolTip(QStringLiteral("Circular"));
  TypeGroup = new QButtonGroup(this);
  TypeGroup->setObjectName(QStringLiteral("TypeGroup"));
  TypeGroup->setExclusive(true);
  TypeGroup->addButton(LineButton, 1);
  TypeGroup->addButton(GridButton, 2);
  TypeGroup->addButton(ArcButton, 3);
  LineButton->setChecked(true);

  BrumoLinkPic = new QLabel(this);
  BrumoLinkPic->setObjectName(QStringLiteral("BrumoLinkPic"));
  BrumoLinkPic->setGeometry(264, 30, 90, 30);
  BrumoLinkPic->setPixmap(makerLogoPixmap());
  BrumoLinkPic->setCursor(Qt::PointingHandCursor);
  BrumoLinkPic->setToolTip(QString::fromUtf8(kMakerAddress));

  label(NumText, "NumText", 168, 76, 123, 13, "NUMBER OF COPIES");
  label(UText, "UText", 168, 100, 10, 13, "U", right);
  edit(N1Box, "N1Box", 184, 96, "1");
  label(VText, "VText", 266, 100, 9, 13, "V", right);
  edit(N2Box, "N2Box", 280, 96, "1");

  // A column of three coordinate edits, each with its axis letter to the
  // left, rows 28 pixels apart; `column` is the digit the names end with.
  auto coordinates = [&](char column, int labelX, int editX, std::array<QLabel**, 3> labels,
                         std::array<QLineEdit**, 3> edits) {
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string axis(1, "XYZ"[i]);
      const int row = 28 * static_cast<int>(i);
      label(*labels[i], (axis + column + "Text").c_str(), labelX, 156 + row, 9, 13, axis.c_str(),
            right);
      edit(*edits[i], (axis + 'C' + column).c_str(), editX, 152 + row, "0");
    }
  };
  label(C1Text, "C1Text", 168, 132, 69, 13, "U OFFSETS");
  coordinates('1', 168, 184, {&X1Text, &Y1Text, &Z1Text}, {&XC1, &YC1, &ZC1});
  label(C2Text, "C2Text", 267, 130, 68, 13, "V OFFSETS");
  coordinates('2', 266, 280, {&X2Text, &Y2Text, &Z2Text}, {&XC2, &YC2, &ZC2});

  // The circular fields lie over the V-offset fields; the layout never shows
  // both groups, and they are made after them so they stack on top.
  label(SAText, "SAText", 266, 132, 87, 13, "START ANGLE");
  edit(SABox, "SABox", 266, 152, "0");
  label(EAText, "EAText", 266, 186, 72, 13, "END ANGLE");
  edit(EABox, "EABox", 266, 208, "360");

  RotateCheckBox = new QCheckBox(this);
  RotateCheckBox->setObjectName(QStringLiteral("RotateCheckBox"));
  RotateCheckBox->setGeometry(168, 243, 17, 15);
  RotateCheckBox->setChecked(true);
  label(RotateText, "RotateText", 188, 244, 102, 13, "ROTATE THINGS");

  PBar = new QProgressBar(this);
  PBar->setObjectName(QStringLiteral("PBar"));
  PBar->setGeometry(160, 268, 97, 20);
  PBar->setRange(0, 100);
  PBar->setValue(0);
  PBar->setTextVisible(false);
  PBar->hide();

  button(RepButton, "RepButton", 266, 268, 87, 20, "CREATE", windowText);
  // Not a default button: Enter and Space on it do nothing (see eventFilter).
  RepButton->setAutoDefault(false);
  RepButton->setDefault(false);

  auto list = [&](QListWidget*& field, const char* name, int x) {
    field = new QListWidget(this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(x, 8, 17, 17);
    field->setUniformItemSizes(true);
    field->hide();
  };
  list(AdjoinSCList, "AdjoinSCList", 264);
  list(AdjoinSFList, "AdjoinSFList", 288);
}

void TForm1::createTabOrder() {
  const std::initializer_list<QWidget*> order = {ClearSCMultiButton,
                                                 RepButton,
                                                 SGrid,
                                                 TGrid,
                                                 LGrid,
                                                 EABox,
                                                 XC1,
                                                 YC1,
                                                 ZC1,
                                                 RotateCheckBox,
                                                 ClearTHMultiButton,
                                                 ClearLTMultiButton,
                                                 N1Box,
                                                 XC2,
                                                 YC2,
                                                 ZC2,
                                                 N2Box,
                                                 SABox,
                                                 ClearAllButton,
                                                 RefreshButton,
                                                 PBar,
                                                 AdjoinSCList,
                                                 AdjoinSFList};
  // setTabOrder skips widgets that take no focus, yet the progress bar keeps
  // its place in the chain; lend it a policy while the chain is built.
  const Qt::FocusPolicy barPolicy = PBar->focusPolicy();
  PBar->setFocusPolicy(Qt::TabFocus);
  QWidget* previous = nullptr;
  for (QWidget* w : order) {
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
  PBar->setFocusPolicy(barPolicy);
}

void TForm1::connectHandlers() {
  connect(ClearSCMultiButton, &QPushButton::clicked, this, &TForm1::ClearSCMultiButtonClick);
  connect(ClearTHMultiButton, &QPushButton::clicked, this, &TForm1::ClearTHMultiButtonClick);
  connect(ClearLTMultiButton, &QPushButton::clicked, this, &TForm1::ClearLTMultiButtonClick);
  connect(ClearAllButton, &QPushButton::clicked, this, &TForm1::ClearAllButtonClick);
  connect(RefreshButton, &QPushButton::clicked, this, &TForm1::RefreshButtonClick);
  RepButton->installEventFilter(this);
  BrumoLinkPic->installEventFilter(this);
}

QString TForm1::localeDecimalPoint() const {
  return QLocale::system().decimalPoint();
}

void TForm1::readDecimalSeparator() {
  const QString point = localeDecimalPoint();
  decimalSeparator_ = point.isEmpty() ? std::string(".") : point.toStdString();
}

void TForm1::reportFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    dialogs_.showErrorReport(errorReportText(e.what()));
  } catch (...) {
    dialogs_.showErrorReport("Unknown failure.");
  }
}

template <class Body>
void TForm1::guarded(Body&& body) {
  try {
    body();
  } catch (...) {
    reportFailure(std::current_exception());
  }
}

void TForm1::endProgram() {
  ending_ = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void TForm1::FormCreate() {
  guarded([this] {
    try {
      host::ObjectRef app = runtime_.create("JED.App");
      if (!app) throw host::HostError("JED.App: no object");
      state_.HostApp = host::JedApp(host::Object(std::move(app)));
    } catch (...) {  // whatever the reason, there is no editor to work with
      dialogs_.showMessage("START JED (v8.5+) BEFORE USE");
      endProgram();
      return;
    }

    host::Variant version;
    try {
      version = state_.HostApp.Version();
    } catch (...) {
      // An editor that cannot even say its version is of no use: say why,
      // as for any failed call, and end as for one that is too old.
      reportFailure(std::current_exception());
      endProgram();
      return;
    }
    if (!host::versionAtLeast(version, kMinimumVersionScaled)) {
      dialogs_.showMessage("REQUIRES VERSION 8.5 OR HIGHER");
      endProgram();
      return;
    }

    QPalette bar = PBar->palette();
    bar.setColor(QPalette::Base, Qt::white);
    bar.setColor(QPalette::Window, Qt::white);
    PBar->setPalette(bar);
    state_.Axis = engine::Point3{0.0, 0.0, 1.0};
    state_.ArrayType = 1;
    ShowBoxes();
    Selections();
  });
}

void TForm1::ShowBoxes() {
  const std::int32_t type = state_.ArrayType;
  if (type < 1 || type > 3) return;
  const bool rectangular = type == 2;
  const bool circular = type == 3;
  VText->setVisible(rectangular);
  N2Box->setVisible(rectangular);
  C1Text->setText(circular ? QStringLiteral("CENTER") : QStringLiteral("U OFFSETS"));
  for (QWidget* w :
       std::initializer_list<QWidget*>{C2Text, X2Text, Y2Text, Z2Text, XC2, YC2, ZC2}) {
    w->setVisible(rectangular);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{SAText, EAText, SABox, EABox})
    w->setVisible(circular);
  // Decided from the last snapshot only when a layout is applied.
  const bool rotate = circular && state_.NumTH > 0;
  RotateCheckBox->setVisible(rotate);
  RotateText->setVisible(rotate);
}

void TForm1::Selections() {
  const host::JedApp& app = state_.HostApp;
  state_.NumSC = 0;
  state_.NumTH = 0;
  state_.NumLT = 0;
  AdjoinSCList->clear();
  AdjoinSFList->clear();

  app.setMapMode(0);
  state_.NumSC = app.NMultiSelected(0);
  fillGrid(SGrid, state_.NumSC, [&](std::int32_t i) { return app.GetSelectedSC(i); });
  SectorText->setText(countText(state_.NumSC, "SECTOR"));

  if (state_.NumSC > 0) {
    host::JedLevel level;
    host::JedSector sector;
    host::JedSurface surface;
    for (std::int32_t k = 0; k < state_.NumSC; ++k) {
      std::int32_t n = app.GetSelectedSC(k);
      level = app.Level();
      sector = level.GetSector(n);
      const std::int32_t surfaces = sector.NSurfaces();
      for (std::int32_t s = 0; s < surfaces; ++s) {
        surface = sector.GetSurface(s);
        std::int32_t a = surface.GetAdjoinSC();
        if (a >= 0 && app.FindSelectedSC(a) >= 0) {
          appendNumber(AdjoinSCList, k);
          appendNumber(AdjoinSFList, s);
        }
      }
    }
  }

  app.setMapMode(3);
  state_.NumTH = app.NMultiSelected(3);
  fillGrid(TGrid, state_.NumTH, [&](std::int32_t i) { return app.GetSelectedTH(i); });
  ThingText->setText(countText(state_.NumTH, "THING"));

  app.setMapMode(5);
  state_.NumLT = app.NMultiSelected(5);
  fillGrid(LGrid, state_.NumLT, [&](std::int32_t i) { return app.GetSelectedLT(i); });
  LightText->setText(countText(state_.NumLT, "LIGHT"));
}

void TForm1::ClearMulti() {
  for (std::int32_t mode = 0; mode <= 6; ++mode) state_.HostApp.ClearMultiselection(mode);
}

void TForm1::Replicate() {
  engine::Replicate(state_, *this);
}
void TForm1::AddSectors() {
  engine::AddSectors(state_, *this);
}
void TForm1::AddThings() {
  engine::AddThings(state_, *this);
}
void TForm1::AddLights() {
  engine::AddLights(state_, *this);
}

void TForm1::applyArrayType(std::int32_t type) {
  guarded([this, type] {
    state_.ArrayType = type;
    ShowBoxes();
  });
}

void TForm1::LineButtonMouseUp() {
  applyArrayType(1);
}
void TForm1::GridButtonMouseUp() {
  applyArrayType(2);
}
void TForm1::ArcButtonMouseUp() {
  applyArrayType(3);
}

FieldTexts TForm1::fieldTexts() const {
  FieldTexts t;
  t.N1Box = N1Box->text().toStdString();
  t.N2Box = N2Box->text().toStdString();
  t.XC1 = XC1->text().toStdString();
  t.YC1 = YC1->text().toStdString();
  t.ZC1 = ZC1->text().toStdString();
  t.XC2 = XC2->text().toStdString();
  t.YC2 = YC2->text().toStdString();
  t.ZC2 = ZC2->text().toStdString();
  t.SABox = SABox->text().toStdString();
  t.EABox = EABox->text().toStdString();
  return t;
}

QLineEdit* TForm1::editFor(Field field) const {
  switch (field) {
    case Field::N1Box:
      return N1Box;
    case Field::N2Box:
      return N2Box;
    case Field::XC1:
      return XC1;
    case Field::YC1:
      return YC1;
    case Field::ZC1:
      return ZC1;
    case Field::XC2:
      return XC2;
    case Field::YC2:
      return YC2;
    case Field::ZC2:
      return ZC2;
    case Field::SABox:
      return SABox;
    case Field::EABox:
      return EABox;
    case Field::None:
      break;
  }
  return nullptr;
}

void TForm1::RepButtonMouseUp() {
  guarded([this] {
    const QString caption = RepButton->text();
    if (caption == QLatin1String("CREATE")) {
      const std::optional<CheckFailure> failure =
          checkParameters(fieldTexts(), decimalSeparator_, state_);
      if (failure) {
        dialogs_.showMessage(failure->message);
        // Only once the box is closed, so the focus lands in the window.
        if (QLineEdit* target = editFor(failure->focus)) {
          target->setFocus(Qt::OtherFocusReason);
          target->selectAll();
        }
        return;
      }
      setRepCaption("WAIT");
      Replicate();
    } else if (caption == QLatin1String("DONE")) {
      endProgram();
    }
    // "WAIT": a run is under way or stopped on an error; nothing to do.
  });
}

void TForm1::BrumoLinkPicDblClick() {
  guarded([this] {
    // The shell's answer does not matter: nothing is reported either way.
    static_cast<void>(shell_->openAddress(kMakerAddress));
  });
}

void TForm1::clearModeThenSnapshot(std::int32_t mode) {
  guarded([this, mode] {
    state_.HostApp.ClearMultiselection(mode);
    Selections();
  });
}

void TForm1::ClearSCMultiButtonClick() {
  clearModeThenSnapshot(0);
}
void TForm1::ClearTHMultiButtonClick() {
  clearModeThenSnapshot(3);
}
void TForm1::ClearLTMultiButtonClick() {
  clearModeThenSnapshot(5);
}

void TForm1::ClearAllButtonClick() {
  guarded([this] {
    ClearMulti();
    Selections();
  });
}

void TForm1::RefreshButtonClick() {
  guarded([this] { Selections(); });
}

bool TForm1::rotateThingsChecked() const {
  return RotateCheckBox->isChecked();
}

std::int32_t TForm1::adjoinPairCount() const {
  return AdjoinSCList->count();
}

engine::AdjoinPair TForm1::adjoinPair(std::int32_t row) const {
  auto number = [row](const QListWidget* list) {
    const QListWidgetItem* item = list->item(row);
    return item ? item->text().toInt() : 0;
  };
  return engine::AdjoinPair{number(AdjoinSCList), number(AdjoinSFList)};
}

// A run blocks the event loop, so each change is painted at once with
// repaint(). Events are deliberately not processed here: that would let the
// user act (or close the window) in the middle of a run.
void TForm1::showProgress(std::int32_t maximum) {
  PBar->setMaximum(maximum);
  PBar->show();
  PBar->repaint();
}

void TForm1::stepProgress() {
  int next = PBar->value() + 1;
  // Stepping past the end starts again from the beginning, as the platform's
  // progress bar does; a run stops one step short of it.
  if (next > PBar->maximum()) next = PBar->minimum();
  PBar->setValue(next);
  PBar->repaint();
}

void TForm1::hideProgress() {
  PBar->hide();
  repaint(PBar->geometry());
}

void TForm1::setRepCaption(std::string_view caption) {
  RepButton->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
  RepButton->repaint();
}

void TForm1::mouseReleasedOn(QWidget* target) {
  if (target == LineButton) {
    LineButtonMouseUp();
  } else if (target == GridButton) {
    GridButtonMouseUp();
  } else if (target == ArcButton) {
    ArcButtonMouseUp();
  } else if (target == RepButton) {
    RepButtonMouseUp();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == filteredWindow_) {
    // Seen at the window, before any widget: the left button belongs to the
    // widget it was pressed on (the implicit grab), the others to the widget
    // under the pointer when they come up. The handlers thus run before a
    // button updates its own state.
    if (e->type() == QEvent::MouseButtonPress) {
      const auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() == Qt::LeftButton) leftPressTarget_ = childAt(me->position().toPoint());
    } else if (e->type() == QEvent::MouseButtonRelease) {
      const auto* me = static_cast<QMouseEvent*>(e);
      QWidget* target = nullptr;
      if (me->button() == Qt::LeftButton) {
        target = leftPressTarget_;
        leftPressTarget_ = nullptr;
      } else if (me->button() == Qt::RightButton || me->button() == Qt::MiddleButton) {
        target = childAt(me->position().toPoint());
      }
      if (target) mouseReleasedOn(target);
    }
    return false;
  }
  if (watched == RepButton && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
    switch (static_cast<QKeyEvent*>(e)->key()) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Select:
        return true;
      default:
        break;
    }
  }
  if (watched == BrumoLinkPic && e->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    BrumoLinkPicDblClick();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

bool TForm1::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    // Hints that nobody else took arrive here; of those only LineButton's
    // shows, and it shows the window's own.
    const auto* help = static_cast<QHelpEvent*>(e);
    if (childAt(help->pos()) == LineButton) {
      QToolTip::showText(help->globalPos(), toolTip(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(e);
}

void TForm1::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LocaleChange) readDecimalSeparator();
  QWidget::changeEvent(e);
}

void TForm1::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kMaroon);
}

void TForm1::showEvent(QShowEvent* e) {
  QWindow* window = windowHandle();
  if (window && window != filteredWindow_) {
    if (filteredWindow_) filteredWindow_->removeEventFilter(this);
    filteredWindow_ = window;
    window->installEventFilter(this);
  }
  QWidget::showEvent(e);
}

}  // namespace ui
