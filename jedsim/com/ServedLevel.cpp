/*
 * Ties the level's lifetime to its clients: each session's callback holds a shared pointer to it,
 * so the destructor's save waits for the last one.
 */
#include "jedsim/com/ServedLevel.h"

#include <utility>

namespace jedsim::com {

std::shared_ptr<ServedLevel> ServedLevel::open(const Options& options) {
  // The constructor is private, which std::make_shared could not call.
  return std::shared_ptr<ServedLevel>(new ServedLevel(options));
}

ServedLevel::ServedLevel(const Options& options) : level_(options) {}

ServedLevel::~ServedLevel() {
  level_.saveFinal();
}

void ServedLevel::setClientHooks(std::function<void()> arrived, std::function<void()> gone) {
  arrived_ = std::move(arrived);
  gone_ = std::move(gone);
}

Connection ServedLevel::connect() {
  auto self = shared_from_this();
  Connection c{level_.editor().application(), std::make_shared<Session>([self] {
                 self->level_.saveChanges();
                 if (self->gone_) self->gone_();
               })};
  // Runs last, so a throw while building the connection leaves no arrival without its matching
  // gone_.
  if (arrived_) arrived_();
  return c;
}

}  // namespace jedsim::com
