#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "engine/SharedState.h"
#include "engine/WindowPort.h"
#include "host/Runtime.h"
#include "ui/Dialogs.h"
#include "ui/ParamChecks.h"
#include "ui/Shell.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QWindow;

namespace ui {

class TypeButton;

// The tool's one window: the multiselection snapshot, the array parameters,
// the CREATE command and what the replication engine needs from a window.
// Controls sit at fixed places and keep them when the window is resized.
class TForm1 : public QWidget, public engine::WindowPort {
  Q_OBJECT
 public:
  // The client area that an outer frame of 370 x 323 leaves with the classic
  // 4-pixel border and a 19-pixel caption; every control fits inside it.
  static constexpr int kClientWidth = 362;
  static constexpr int kClientHeight = 296;
  static constexpr int kLeft = 200;
  static constexpr int kTop = 108;

  TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs);
  TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell& shell);
  ~TForm1() override;

  // Start-up: connect to the editor, check its version, set the start state,
  // apply the linear layout and take the first snapshot. When the editor is
  // missing or too old it tells the user and ends the program instead.
  void FormCreate();
  // Whether the program has been asked to end (the quit request is posted).
  bool ending() const { return ending_; }

  // Shows the fields of the current ArrayType; any other value changes nothing.
  void ShowBoxes();
  // Reads the editor's multiselection into the counts, grids, labels and the
  // adjoin lists. Editor failures propagate.
  void Selections();
  // Clears the editor's multiselection in every mode, 0 to 6.
  void ClearMulti();
  void Replicate();
  void AddSectors();
  void AddThings();
  void AddLights();

  // Event handlers. Each catches every failure and shows the default error
  // report; the window stays open.
  void LineButtonMouseUp();
  void GridButtonMouseUp();
  void ArcButtonMouseUp();
  void RepButtonMouseUp();
  void BrumoLinkPicDblClick();
  void ClearSCMultiButtonClick();
  void ClearTHMultiButtonClick();
  void ClearLTMultiButtonClick();
  void ClearAllButtonClick();
  void RefreshButtonClick();

  // The user's decimal character (UTF-8), "." when the locale gives none.
  const std::string& decimalSeparator() const { return decimalSeparator_; }

  // engine::WindowPort
  bool rotateThingsChecked() const override;
  std::int32_t adjoinPairCount() const override;
  engine::AdjoinPair adjoinPair(std::int32_t row) const override;
  void showProgress(std::int32_t maximum) override;
  void stepProgress() override;
  void hideProgress() override;
  void setRepCaption(std::string_view caption) override;

  // The controls, under their own names.
  QLabel* SectorText = nullptr;
  QPushButton* ClearSCMultiButton = nullptr;
  QTableWidget* SGrid = nullptr;
  QLabel* ThingText = nullptr;
  QPushButton* ClearTHMultiButton = nullptr;
  QTableWidget* TGrid = nullptr;
  QLabel* LightText = nullptr;
  QPushButton* ClearLTMultiButton = nullptr;
  QTableWidget* LGrid = nullptr;
  QPushButton* ClearAllButton = nullptr;
  QPushButton* RefreshButton = nullptr;
  QLabel* OptionsText = nullptr;
  TypeButton* LineButton = nullptr;
  TypeButton* GridButton = nullptr;
  TypeButton* ArcButton = nullptr;
  QButtonGroup* TypeGroup = nullptr;
  QLabel* BrumoLinkPic = nullptr;
  QLabel* NumText = nullptr;
  QLabel* UText = nullptr;
  QLineEdit* N1Box = nullptr;
  QLabel* VText = nullptr;
  QLineEdit* N2Box = nullptr;
  QLabel* C1Text = nullptr;
  QLabel* X1Text = nullptr;
  QLabel* Y1Text = nullptr;
  QLabel* Z1Text = nullptr;
  QLineEdit* XC1 = nullptr;
  QLineEdit* YC1 = nullptr;
  QLineEdit* ZC1 = nullptr;
  QLabel* C2Text = nullptr;
  QLabel* X2Text = nullptr;
  QLabel* Y2Text = nullptr;
  QLabel* Z2Text = nullptr;
  QLineEdit* XC2 = nullptr;
  QLineEdit* YC2 = nullptr;
  QLineEdit* ZC2 = nullptr;
  QLabel* SAText = nullptr;
  QLineEdit* SABox = nullptr;
  QLabel* EAText = nullptr;
  QLineEdit* EABox = nullptr;
  QCheckBox* RotateCheckBox = nullptr;
  QLabel* RotateText = nullptr;
  QProgressBar* PBar = nullptr;
  QPushButton* RepButton = nullptr;
  QListWidget* AdjoinSCList = nullptr;
  QListWidget* AdjoinSFList = nullptr;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // The user's decimal character as the platform reports it now; read at
  // construction and again on every locale change.
  virtual QString localeDecimalPoint() const;

 private:
  // `shell` null: the desktop's own.
  TForm1(engine::SharedState& state, host::Runtime& runtime, Dialogs& dialogs, Shell* shell);
  void createControls();
  void createTabOrder();
  void connectHandlers();
  void readDecimalSeparator();

  // Runs one handler; any failure becomes the default error report and the
  // rest of the handler is abandoned.
  template <class Body>
  void guarded(Body&& body);
  // The default error report for a caught failure.
  void reportFailure(std::exception_ptr failure);

  // Posts the quit request; the loop ends when it takes it.
  void endProgram();
  // A mouse button was released on `target` by the rules of the release
  // handlers (the left button on the widget it was pressed on, the others on
  // the widget under the pointer).
  void mouseReleasedOn(QWidget* target);
  void applyArrayType(std::int32_t type);
  // Clears the editor's multiselection in one mode, then takes a snapshot.
  void clearModeThenSnapshot(std::int32_t mode);
  FieldTexts fieldTexts() const;
  QLineEdit* editFor(Field field) const;

  engine::SharedState& state_;
  host::Runtime& runtime_;
  Dialogs& dialogs_;
  std::unique_ptr<Shell> ownShell_;
  Shell* shell_ = nullptr;
  bool ending_ = false;
  std::string decimalSeparator_ = ".";
  QPointer<QWindow> filteredWindow_;
  QPointer<QWidget> leftPressTarget_;
};

}  // namespace ui
