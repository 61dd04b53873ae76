#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include "ui/View.h"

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

// The window on Qt Widgets: the controls of the control table as widgets at
// fixed places (they keep them when the window is resized), and the user's
// input passed on raw to the core. It decides nothing itself.
class QtView : public QWidget, public View {
  Q_OBJECT
 public:
  QtView();
  ~QtView() override;

  // The widget of a control, and the control of a widget (or of a widget
  // inside one, such as a grid's viewport); none for the window itself.
  QWidget* widget(Control c) const { return widgets_[static_cast<std::size_t>(c)]; }
  std::optional<Control> controlOf(const QWidget* w) const;

  // View
  void setEvents(ViewEvents* events) override;
  std::string text(Control c) const override;
  void setText(Control c, std::string_view text) override;
  void setVisible(Control c, bool visible) override;
  bool checked(Control c) const override;
  void focusWithTextSelected(Control edit) override;
  int gridRowCount(Control grid) const override;
  void setGridRowCount(Control grid, int rows) override;
  void setGridCell(Control grid, int column, int row, std::string_view text) override;
  void clearList(Control list) override;
  void addListItem(Control list, std::string_view text) override;
  int listItemCount(Control list) const override;
  std::string listItem(Control list, int row) const override;
  int progressMaximum(Control bar) const override;
  void setProgressMaximum(Control bar, int maximum) override;
  int progressPosition(Control bar) const override;
  void setProgressPosition(Control bar, int position) override;
  void setBackground(Control c, Rgb colour) override;
  void paintNow(Control c) override;
  std::string decimalSeparator() const override;
  void endProgram() override;
  using QWidget::setVisible;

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
  // The user's decimal character as the platform reports it now.
  virtual QString localeDecimalPoint() const;

 private:
  void createControls();
  void createTabOrder();
  // The control under a point of the window, if any.
  std::optional<Control> controlAt(QPoint at) const;

  std::array<QWidget*, kControlCount> widgets_{};
  ViewEvents* events_ = nullptr;
  QPointer<QWindow> filteredWindow_;
};

}  // namespace ui
