#include "ipc/CallServer.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "host/Dispatch.h"
#include "ipc/Failure.h"

namespace ipc {

namespace {

// The same fault, thrown as the reason the connection ends.
void check(wire::Fault f) {
  if (f != wire::Fault::None) throw Failure(malformedFrame(f));
}

}  // namespace

std::string malformedFrame(wire::Fault f) {
  return std::string("it sent a malformed frame (") + wire::faultText(f) + ")";
}

void encodeHostError(std::vector<std::uint8_t>& out, std::uint32_t seq,
                     std::string_view description) {
  std::string s =
      wire::validUtf8(description) ? std::string(description) : wire::sanitizeUtf8(description);
  if (s.size() > kMaxDescription) {
    std::size_t n = kMaxDescription;
    while (n > 0 && (static_cast<std::uint8_t>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
  }
  wire::encodeErrorReply(out, seq, s);
}

void CallServer::serve(std::span<const std::uint8_t> frame, std::vector<std::uint8_t>& out) {
  // `out` is not cleared up front: an answer of the same size as the last
  // one is then written over it without a memset.
  wire::Header h;
  check(wire::peekHeader(frame, h));
  switch (h.type) {
    case wire::FrameType::Call:
      check(wire::decodeCall(frame, call_));
      serveCall(out);
      return;
    case wire::FrameType::Release:
      check(wire::decodeRelease(frame, release_));
      out.clear();
      for (std::size_t i = 0; i < release_.count(); ++i) handles_.drop(release_.id(i));
      return;
    case wire::FrameType::Hello:
      throw Failure("it sent a second hello");
    case wire::FrameType::Welcome:
    case wire::FrameType::Reply:
      throw Failure("it sent a frame only the editor sends (type " +
                    std::to_string(static_cast<int>(h.type)) + ")");
  }
  throw Failure(malformedFrame(wire::Fault::UnknownFrameType));
}

std::uint32_t CallServer::exportObject(const host::ObjectRef& obj) {
  const std::uint32_t id = handles_.add(obj);
  if (id == wire::kNoObject)
    throw Failure("the editor holds " + std::to_string(HandleTable::kMaxHandles) +
                  " objects for this connection, no more");
  fresh_.push_back(id);
  return id;
}

host::ObjectRef CallServer::importObject(std::uint32_t handle) {
  const host::ObjectRef* obj = handles_.find(handle);
  if (obj == nullptr)
    throw Failure("the object handle " + std::to_string(handle) + " passed to " +
                  std::string(call_.member) + " is not known to the editor");
  return *obj;
}

void CallServer::answerError(std::vector<std::uint8_t>& out, std::string_view description) {
  releaseArgs();
  for (std::uint32_t id : fresh_) handles_.drop(id);
  fresh_.clear();
  encodeHostError(out, call_.seq, description);
}

void CallServer::releaseArgs() {
  args_.release();
}

std::optional<host::Variant> CallServer::invoke(const host::ObjectRef& obj) {
  // The answer is made in place (a variant moved is a visit through its
  // table, and so is the one left behind).
  try {
    return obj->invoke(members_.lookup(obj, call_.member), call_.member, call_.kind,
                       args_.values());
  } catch (const std::exception& e) {
    answerError(*answer_, e.what());
  } catch (...) {
    answerError(*answer_, "the editor failed without a description");
  }
  return std::nullopt;
}

void CallServer::serveCall(std::vector<std::uint8_t>& out) {
  answer_ = &out;
  const wire::Call& call = call_;
  const std::size_t n = call.args.size();
  fresh_.clear();
  // The argument variants stay between calls: a by-reference one that still
  // points where it should is left alone, so a call of the same shape as the
  // last builds none.
  args_.resize(n);

  const host::ObjectRef* target = handles_.find(call.object);
  if (target == nullptr)
    return answerError(
        out, "the object handle " + std::to_string(call.object) + " is not known to the editor");
  try {
    for (std::size_t i = 0; i < n; ++i) {
      const wire::Arg& a = call.args[i];
      switch (a.pass) {
        case wire::Pass::Value:
          marshal::assignFromWire(a.value, *this, args_.value(i));
          break;
        case wire::Pass::RefInt32:
          args_.refInt(i, a.value.int32);
          break;
        case wire::Pass::RefReal64:
          args_.refReal(i, a.value.real);
          break;
        case wire::Pass::RefVariant:
          args_.refVariant(i) = marshal::fromWire(a.value, *this);
          break;
      }
    }
  } catch (const Failure& e) {
    return answerError(out, e.what());
  }

  // Not copied (a copy is two atomic operations): nothing touches the table
  // while the call runs, since this connection's frames are served one after
  // the other on this thread.
  const std::optional<host::Variant> answered = invoke(*target);
  if (!answered) return;
  const host::Variant& result = *answered;

  // Filled in place, field by field; see marshal::toWire. The reply is one
  // frame: the values written back go out all together or not at all.
  std::size_t refs = 0;
  for (const wire::Arg& a : call.args) refs += a.pass != wire::Pass::Value ? 1 : 0;
  written_.resize(refs);
  wire::Fault f = wire::Fault::None;
  try {
    wire::Value res;
    marshal::toWire(result, *this, res);
    struct Encoder {
      CallServer& server;
      void refInt(std::size_t k, std::int32_t v) {
        server.written_[k].tag = wire::ValueTag::Int32;
        server.written_[k].int32 = v;
      }
      void refReal(std::size_t k, double v) {
        server.written_[k].tag = wire::ValueTag::Real64;
        server.written_[k].real = v;
      }
      void refVariant(std::size_t k, const host::Variant& v) {
        marshal::toWire(v, server, server.written_[k]);
      }
    };
    args_.encodeWritten(Encoder{*this});
    f = wire::encodeReply(out, call.seq, res, written_);
  } catch (const Failure& e) {
    return answerError(
        out, "the answer of " + std::string(call.member) + " cannot be sent: " + e.what());
  }
  if (f != wire::Fault::None)
    return answerError(out, "the answer of " + std::string(call.member) +
                                " cannot be sent: " + wire::faultText(f));
  releaseArgs();
  fresh_.clear();
}

}  // namespace ipc
