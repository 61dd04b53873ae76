/*
 * Creates objects by class name from registered factories, then from server locators. Registration
 * works before initialize, but create does not; shutdown forgets both tables, so they must be
 * filled again afterwards.
 */
#include "host/Runtime.h"

#include <string>

#include "host/HostError.h"

namespace host {

Runtime::~Runtime() {
  shutdown();
}

void Runtime::initialize() {
  initialized_ = true;
}

void Runtime::shutdown() {
  classes_.clear();
  locators_.clear();
  initialized_ = false;
}

void Runtime::registerClass(std::string progId, ClassFactory factory) {
  // A second registration under the same name replaces the first.
  classes_[std::move(progId)] = std::move(factory);
}

void Runtime::unregisterClass(std::string_view progId) {
  // Found first, then erased by iterator, which spares building a std::string key from the view.
  if (auto it = classes_.find(progId); it != classes_.end()) classes_.erase(it);
}

void Runtime::addLocalServerLocator(LocalServerLocator locator) {
  locators_.push_back(std::move(locator));
}

ObjectRef Runtime::create(std::string_view progId) {
  if (!initialized_) throw HostError("the automation runtime is not initialised");
  if (auto it = classes_.find(progId); it != classes_.end()) {
    ObjectRef made = it->second();
    if (!made) throw HostError("the class " + std::string(progId) + " made no object");
    return made;
  }
  // Locators run in the order added; nullptr moves on to the next, while an exception ends the
  // search.
  for (const auto& locate : locators_) {
    if (ObjectRef made = locate(progId)) return made;
  }
  throw HostError("no class is registered as " + std::string(progId));
}

}  // namespace host
