#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// One recorded adjoin: surface `surface` of the sector at selection position
// `position` is adjoined to another selected sector.
struct AdjoinPair {
  std::int32_t position = 0;
  std::int32_t surface = 0;
};

// What the engine needs from the window, so that it runs without one. The
// window implements it over its controls; tests implement it over plain data.
class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // The rotate option's check state, read whether it is shown or not.
  virtual bool rotateThingsChecked() const = 0;

  // The adjoin pairs of the last snapshot, read from where the window keeps
  // them, in list order.
  virtual std::int32_t adjoinPairCount() const = 0;
  virtual AdjoinPair adjoinPair(std::int32_t row) const = 0;

  // The progress bar: shown with its maximum, stepped once per position,
  // hidden at the end. Each change is painted at once, even though the run
  // blocks the event loop.
  virtual void showProgress(std::int32_t maximum) = 0;
  virtual void stepProgress() = 0;
  virtual void hideProgress() = 0;

  // The CREATE button's caption ("WAIT", "DONE"), painted at once.
  virtual void setRepCaption(std::string_view caption) = 0;

  // Called before each item is copied, before each adjoin key and before
  // each pass over the sectors, things or lights starts: a run of many calls
  // must still let the window take its close request. It must be cheap (the
  // window reads a clock and acts only now and then). It throws to abandon
  // the run once the user has asked to close: where it is called nothing is
  // half made, so the editor's level is left with whole copies only.
  virtual void keepResponsive() {}
};

}  // namespace engine
