#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/Variant.h"

namespace host {

// Makes a new object of a registered class.
using ClassFactory = std::function<ObjectRef()>;

// Finds a local server for a class name and connects to it. Returns nullptr
// when no server is registered under that name; throws HostError when the
// registration is stale or the connection is refused.
using LocalServerLocator = std::function<ObjectRef(std::string_view progId)>;

// Our automation runtime: initialised once at process start, shut down at
// the end, and the one place where objects are created from a class name.
// Classes registered in the process win over local servers.
class Runtime {
 public:
  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  void initialize();
  void shutdown();
  bool initialized() const { return initialized_; }

  void registerClass(std::string progId, ClassFactory factory);
  void unregisterClass(std::string_view progId);
  void addLocalServerLocator(LocalServerLocator locator);

  // Creates a new object of the named class. Throws HostError when the
  // runtime is not initialised, the class is unknown or its server refuses.
  ObjectRef create(std::string_view progId);

 private:
  bool initialized_ = false;
  std::map<std::string, ClassFactory, std::less<>> classes_;
  std::vector<LocalServerLocator> locators_;
};

}  // namespace host
