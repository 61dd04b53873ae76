#pragma once

// The COM backend of our late-bound interface: one platform IDispatch.

#include "host/Dispatch.h"

struct IDispatch;

namespace host::com {

// Owns one reference to an IDispatch and releases it exactly once, when the
// last handle to this object goes. Every call is the platform's own round
// trip: GetIDsOfNames for the member in the user's default locale, then
// Invoke. Failures become HostError: the editor's own description when it
// raised one, the report of a closed editor when the server is gone, and
// otherwise a text naming the member and the HRESULT.
class ComDispatch final : public Dispatch {
 public:
  // Takes over the reference the caller holds.
  explicit ComDispatch(IDispatch* adopted);
  ComDispatch(const ComDispatch&) = delete;
  ComDispatch& operator=(const ComDispatch&) = delete;
  ~ComDispatch() override;

  DispId lookup(std::string_view member) override;
  Variant invoke(DispId id, std::string_view member, CallKind kind,
                 std::span<Variant> args) override;
  Variant call(std::string_view member, CallKind kind, std::span<Variant> args) override;

  IDispatch* get() const { return dispatch_; }

 private:
  IDispatch* dispatch_;
};

}  // namespace host::com
