// The automation objects of the stand-in editor: JED.App and the level,
// sector, surface, thing and light objects it hands out. Each refers to the
// editor's state by index and answers one member per call, as the member
// table says: the object looks the member up, checks the call against its
// row, runs its serving function, and logs and counts the call.

#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/HostError.h"
#include "jedsim/EditorState.h"
#include "jedsim/MemberCall.h"
#include "jedsim/Members.h"

namespace jedsim {
namespace {

using host::CallKind;
using host::HostError;
using host::Variant;
using host::VarType;
using Args = std::span<Variant>;
using State = Editor::State;

void emit(State& st, CallRecord&& rec) {
  // The sink gets its text before the record is moved into the call list; after the move the
  // record can no longer be formatted.
  if (st.logSink) st.logSink(Editor::formatCall(rec));
  if (st.recording) st.calls.push_back(std::move(rec));
}

// A property's read changes nothing; its write, and any call of a member
// that is no property, changes what the row says.
void afterCall(State& st, const MemberInfo& m, CallKind kind) {
  const Changes changes = (kind == CallKind::Put || !m.put) ? m.changes : Changes::Nothing;
  if (changes == Changes::Level) ++st.revision;
  if (changes != Changes::Nothing && st.changeListener) st.changeListener();
}

class Handle final : public host::Dispatch {
 public:
  Handle(std::shared_ptr<State> st, const ObjectAddress& at) : st_(std::move(st)), at_(at) {
    ++st_->liveHandles;
  }
  ~Handle() override { --st_->liveHandles; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  host::DispId lookup(std::string_view member) override {
    const auto m = findMember(at_.kind, member);
    if (!m) {
      HostError error("unknown member " + std::string(member) + " of " + kindName(at_.kind));
      // Not a call (it is not counted), but the log should show the name
      // the tool asked for.
      if (st_->recording || st_->logSink) {
        CallRecord rec;
        rec.object = kindName(at_.kind);
        rec.member = std::string(member);
        rec.failed = true;
        rec.error = error.what();
        emit(*st_, std::move(rec));
      }
      throw error;
    }
    return static_cast<host::DispId>(*m);
  }

  Variant invoke(host::DispId id, std::string_view member, CallKind kind, Args args) override {
    const auto m = static_cast<Member>(id);
    if (id < 0 || static_cast<std::size_t>(id) >= memberCount() || !hasMember(at_.kind, m))
      throw HostError("unknown member " + std::string(member) + " of " + kindName(at_.kind));
    State& st = *st_;
    const std::int64_t n = ++st.callCount;
    if (st.recording || st.logSink) [[unlikely]]
      return invokeTraced(m, kind, args, n);
    if (n == st.exitAt) [[unlikely]]
      std::_Exit(3);
    Variant result = dispatch(m, kind, args, n);
    afterCall(st, memberInfo(m), kind);
    return result;
  }

 private:
  // The checks every member shares, in the order a caller meets them: the
  // fault switch, a write to what is no property, a write's one value, the
  // object still there, the argument count. The serving function checks
  // the arguments themselves.
  Variant dispatch(Member m, CallKind kind, Args args, std::int64_t n) {
    const MemberInfo& info = memberInfo(m);
    if (n == st_->failAt) [[unlikely]]
      throw HostError("jedsim: call " + std::to_string(n) + " (" + std::string(info.name) +
                      ") failed on request");
    const bool put = kind == CallKind::Put;
    if (put && !info.put)
      throw HostError(std::string(info.name) + " of " + kindName(at_.kind) + " cannot be set");
    const std::size_t forms = put ? std::char_traits<char>::length(info.put) : info.call.size();
    auto wrongCount = [&] {
      return HostError("wrong number of arguments for " + std::string(info.name));
    };
    if (put && args.size() != forms) throw wrongCount();
    MemberCall call(st_, at_, m, kind, args);
    call.resolve();
    if (args.size() != forms) throw wrongCount();
    return info.serve(call);
  }

  // The same call, written to the record and the log sink. Kept apart so an
  // untraced call builds no strings.
  Variant invokeTraced(Member m, CallKind kind, Args args, std::int64_t n) {
    State& st = *st_;
    CallRecord rec;
    rec.object = kindName(at_.kind);
    rec.member = std::string(memberInfo(m).name);
    rec.kind = kind;
    rec.args.reserve(args.size());
    rec.argTypes.reserve(args.size());
    for (const Variant& a : args) {
      rec.argTypes.push_back(a.type());
      Variant v = a.deref();
      rec.args.push_back(v.isRef() ? v.deref() : std::move(v));
    }
    if (n == st.exitAt) {
      rec.failed = true;
      rec.error = "jedsim: exiting on request at call " + std::to_string(n);
      emit(st, std::move(rec));
      std::_Exit(3);
    }
    try {
      Variant result = dispatch(m, kind, args, n);
      // The record keeps that an object was answered, not the object: a held
      // handle would keep the editor's state alive through its own record.
      rec.result = result.type() == VarType::Object ? Variant(host::ObjectRef()) : result;
      emit(st, std::move(rec));
      afterCall(st, memberInfo(m), kind);
      return result;
    } catch (const HostError& e) {
      rec.failed = true;
      rec.error = e.what();
      emit(st, std::move(rec));
      throw;
    }
  }

  std::shared_ptr<State> st_;
  ObjectAddress at_;
};

}  // namespace

Variant MemberCall::object(const ObjectAddress& address) const {
  return Variant(host::ObjectRef(std::make_shared<Handle>(state_, address)));
}

host::ObjectRef makeApplication(const std::shared_ptr<Editor::State>& state) {
  return std::make_shared<Handle>(state, ObjectAddress{Kind::App});
}

}  // namespace jedsim
