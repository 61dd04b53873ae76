#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ui/View.h"

class QButtonGroup;
class QWindow;

namespace ui {

// The window on Qt Widgets: the controls of the control table as widgets at
// fixed places (they keep them when the window is resized), and the user's
// input passed on raw to the core. It decides nothing itself.
class QtView : public QWidget, public View {
  Q_OBJECT
 public:
  QtView();
  ~QtView() override;

  // The widget of a control (a QLabel, QPushButton, QLineEdit, QCheckBox,
  // QTableWidget, QListWidget, QProgressBar or ui::TypeButton, as its kind
  // says), and the control of a widget (or of a widget inside one, such as a
  // grid's viewport); none for the window itself.
  QWidget* widget(Control c) const { return widgets_[static_cast<std::size_t>(c)]; }
  std::optional<Control> controlOf(const QWidget* w) const;
  // The delay of a show still to come (showAfterDelay()).
  std::optional<std::chrono::milliseconds> delayedShow() const;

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
  void processPending() override;
  void showAfterDelay(std::chrono::milliseconds delay) override;
  void cancelDelayedShow() override;
  using QWidget::setVisible;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // The user's decimal character as the environment names it now.
  virtual QString localeDecimalPoint() const;

 private:
  void createControls();
  void createTabOrder();
  // The control under a point of the window, if any.
  std::optional<Control> controlAt(QPoint at) const;

  std::array<QWidget*, kControlCount> widgets_{};
  QButtonGroup* typeGroup_ = nullptr;
  QTimer delayedShow_;
  // The quit request is posted.
  bool quitting_ = false;
  ViewEvents* events_ = nullptr;
  QPointer<QWindow> filteredWindow_;
  // The user's input that reached the window while a handler had the view
  // take what the platform had pending, held in arrival order.
  bool holdingInput_ = false;
  std::vector<std::unique_ptr<QEvent>> heldInput_;
};

}  // namespace ui
