#include "jedsim/view/SharedEditor.h"

#include <span>
#include <string_view>
#include <utility>

#include "host/Dispatch.h"

namespace jedsim::view {
namespace {

host::ObjectRef guard(host::ObjectRef inner, std::shared_ptr<std::mutex> mutex);

// Holds the lock for the length of each call on the wrapped object and for
// its release (a release changes the editor's handle count).
class GuardedObject final : public host::Dispatch {
 public:
  GuardedObject(host::ObjectRef inner, std::shared_ptr<std::mutex> mutex)
      : inner_(std::move(inner)), mutex_(std::move(mutex)) {}

  ~GuardedObject() override {
    const std::lock_guard lock(*mutex_);
    inner_.reset();
  }

  GuardedObject(const GuardedObject&) = delete;
  GuardedObject& operator=(const GuardedObject&) = delete;

  host::DispId lookup(std::string_view member) override {
    const std::lock_guard lock(*mutex_);
    return inner_->lookup(member);
  }

  host::Variant invoke(host::DispId id, std::string_view member, host::CallKind kind,
                       std::span<host::Variant> args) override {
    host::Variant result;
    {
      const std::lock_guard lock(*mutex_);
      result = inner_->invoke(id, member, kind, args);
    }
    // Objects handed out must be guarded too, or their calls would bypass
    // the lock; wrapping happens outside it, as a wrapper's release locks.
    if (result.type() == host::VarType::Object && result.asObject())
      result = host::Variant(guard(result.asObject(), mutex_));
    for (host::Variant& a : args) {
      if (a.type() != host::VarType::RefVariant) continue;
      host::Variant& out = a.refVariant();
      if (out.type() == host::VarType::Object && out.asObject())
        out = host::Variant(guard(out.asObject(), mutex_));
    }
    return result;
  }

 private:
  host::ObjectRef inner_;
  std::shared_ptr<std::mutex> mutex_;
};

host::ObjectRef guard(host::ObjectRef inner, std::shared_ptr<std::mutex> mutex) {
  return std::make_shared<GuardedObject>(std::move(inner), std::move(mutex));
}

}  // namespace

SharedEditor::SharedEditor(std::shared_ptr<Editor> editor)
    : editor_(std::move(editor)), mutex_(std::make_shared<std::mutex>()) {}

std::unique_lock<std::mutex> SharedEditor::lock() const {
  return std::unique_lock(*mutex_);
}

std::unique_lock<std::mutex> SharedEditor::tryLock() const {
  return std::unique_lock(*mutex_, std::try_to_lock);
}

host::ObjectRef SharedEditor::application() {
  host::ObjectRef app;
  {
    const std::lock_guard lock(*mutex_);
    app = editor_->application();
  }
  return guard(std::move(app), mutex_);
}

}  // namespace jedsim::view
