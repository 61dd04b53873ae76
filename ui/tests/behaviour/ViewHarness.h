#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/View.h"

namespace uitest {

// One view under test, and the user's hands on it. The behaviour suite runs
// against any view through this: a fake that feeds the core directly, or a
// toolkit's real window driven with that toolkit's own input events.
class ViewHarness {
 public:
  virtual ~ViewHarness() = default;

  // The view, to give to the core.
  virtual ui::View& view() = 0;
  // Shows the window and makes it the active one, as the program does once
  // start-up has not ended it.
  virtual ::testing::AssertionResult show() = 0;

  // What the user sees.
  // Not hidden (a shown control of a window not yet shown counts as shown).
  virtual bool shown(ui::Control c) const = 0;
  // The control with the input focus, none when no control of the window
  // has it.
  virtual std::optional<ui::Control> focused() const = 0;
  // An edit's whole text is selected (and not empty).
  virtual bool wholeTextSelected(ui::Control edit) const = 0;
  virtual std::string cell(ui::Control grid, int column, int row) const = 0;
  // A push button looks pressed right now.
  virtual bool looksPressed(ui::Control button) const = 0;
  // A control's background colour as set by the core (white for the
  // progress bar once start-up has set it), none while it has the default.
  virtual std::optional<ui::Rgb> background(ui::Control c) const = 0;
  // The controls of the tab chain in the order Tab walks them, from
  // ClearSCMultiButton round to the last before it again.
  virtual std::vector<ui::Control> tabChain() const = 0;

  // The user's hands. `over`: the centre of a control, or none for a bare
  // spot of the window.
  virtual void press(ui::MouseButton button, std::optional<ui::Control> over) = 0;
  virtual void release(ui::MouseButton button, std::optional<ui::Control> over) = 0;
  virtual void doubleClick(ui::Control over) = 0;
  // Replaces an edit's text as the user would, by selecting all and typing.
  virtual void type(ui::Control edit, const std::string& text) = 0;
  // Gives a control the focus and presses and releases the key on it.
  virtual void key(ui::Control focusOn, ui::ActivationKey key) = 0;
  // The user's regional settings now give `separator` ("" for none).
  virtual void changeLocale(const std::string& separator) = 0;
  // Whether the program's quit request has been posted: for a real view,
  // runs the event loop briefly and says whether the request ended it.
  virtual bool quitRequested() = 0;
  // The user asks the window to close (its close box, the platform's close
  // command), taken by the window at once.
  virtual void requestClose() = 0;
  // The same request left pending for the window, as it is while the
  // window's thread is busy: taken when the window next takes its messages.
  virtual void requestCloseLater() = 0;
  // The delay after which the window is to be shown by itself, while that
  // is still to come.
  virtual std::optional<std::chrono::milliseconds> delayedShow() const = 0;

  // For a failure to show: the input this harness made and what the window
  // took of it, in order, where the platform can tell; empty otherwise.
  virtual std::string inputJournal() const { return {}; }
};

// A view to run the suite against, by name.
struct ViewKind {
  std::string name;
  std::function<std::unique_ptr<ViewHarness>()> make;
};

inline void PrintTo(const ViewKind& kind, std::ostream* os) {
  *os << kind.name << " view";
}

inline std::string viewKindName(const ::testing::TestParamInfo<ViewKind>& info) {
  return info.param.name;
}

}  // namespace uitest
