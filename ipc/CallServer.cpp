#include "ipc/CallServer.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "host/Dispatch.h"
#include "ipc/Failure.h"
#include "ipc/WireReader.h"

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
      decodeCall(frame);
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

void CallServer::decodeCall(std::span<const std::uint8_t> frame) {
  // Each argument goes straight into the slot it is served from, except an
  // object, whose handle is looked up once the frame has proved sound (an
  // unknown one is the call's error, a malformed frame the connection's
  // end, and the frame decides first). A frame that fails after some slots
  // were set ends the connection, so what they hold then is never served.
  struct Slots {
    CallServer& server;
    wire::Value value;
    // Only the fields of the tag decoded are read, so only the tag is reset.
    wire::Value& begin() {
      value.tag = wire::ValueTag::Empty;
      return value;
    }
    void abandon() {}
    void take(std::size_t i, wire::Pass pass, const wire::Value& v) {
      host::ServedArguments& args = server.args_;
      switch (pass) {
        case wire::Pass::Value:
          if (v.tag == wire::ValueTag::Object) {
            server.objectArgs_.push_back({i, pass, v.handle});
            args.value(i) = host::Variant();
          } else if (v.tag == wire::ValueTag::Text) {
            args.value(i) = host::Variant(v.text);
          } else {
            // Made where it stays, by a conversion that cannot throw: a
            // variant made apart and moved in is read back whole, which
            // stalls on the narrower stores that have just made it.
            host::Variant& arg = args.value(i);
            arg.~Variant();
            ::new (&arg) host::Variant(marshal::fromWire(v, server));
          }
          return;
        case wire::Pass::RefInt32:
          args.refInt(i, v.int32);
          return;
        case wire::Pass::RefReal64:
          args.refReal(i, v.real);
          return;
        case wire::Pass::RefVariant:
          if (v.tag == wire::ValueTag::Object) {
            server.objectArgs_.push_back({i, pass, v.handle});
            args.refVariant(i) = host::Variant();
          } else {
            args.refVariant(i) = marshal::fromWire(v, server);
          }
          return;
      }
    }
  } slots{*this, {}};
  objectArgs_.clear();
  wire::detail::Reader r({});
  check(wire::detail::openCall(frame, call_, r));
  // The argument variants stay between calls: a by-reference one that still
  // points where it should is left alone, so a call of the same shape as the
  // last builds none.
  args_.resize(call_.argc);
  check(wire::detail::decodeArgs(r, call_.argc, slots));
}

void CallServer::serveCall(std::vector<std::uint8_t>& out) {
  answer_ = &out;
  const wire::CallHead& call = call_;
  fresh_.clear();

  const host::ObjectRef* target = handles_.find(call.object);
  if (target == nullptr)
    return answerError(
        out, "the object handle " + std::to_string(call.object) + " is not known to the editor");
  try {
    for (const ObjectArg& o : objectArgs_) {
      wire::Value v = wire::Value::ofObject(o.handle);
      host::Variant object = marshal::fromWire(v, *this);  // may throw
      if (o.pass == wire::Pass::Value)
        args_.value(o.arg) = std::move(object);
      else
        args_.refVariant(o.arg) = std::move(object);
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
  for (std::size_t i = 0; i < args_.size(); ++i) refs += args_.pass(i) != host::Pass::Value ? 1 : 0;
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
