#include "host/com/LocalActivation.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace host::com {
namespace {

// What the making thread and the waiting one share; freed by the last of
// them to let go, since a wait abandoned on the way (the program ending)
// leaves the making thread in the platform's activation.
struct Handover {
  CLSID clsid{};
  // Set by the making thread when it is through, made or not.
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Set by the waiting thread once it has the stream, or has given up.
  HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HRESULT result = E_FAIL;
  // The marshalled object; the waiting thread takes it before letGo.
  IStream* stream = nullptr;

  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;
  ~Handover() {
    if (made) CloseHandle(made);
    if (letGo) CloseHandle(letGo);
  }
};

void makeObject(const std::shared_ptr<Handover>& h) {
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IDispatch* object = nullptr;
  HRESULT hr = entered;
  if (SUCCEEDED(entered)) {
    hr = CoCreateInstance(h->clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&object));
  }
  if (SUCCEEDED(hr) && object) {
    hr = CoMarshalInterThreadInterfaceInStream(IID_IDispatch, object, &h->stream);
  } else if (SUCCEEDED(hr)) {
    hr = E_NOINTERFACE;
  }
  h->result = hr;
  SetEvent(h->made);
  // This apartment's proxy stays until the waiting one has its own.
  WaitForSingleObject(h->letGo, INFINITE);
  if (h->stream) {
    // Never taken: the reference the stream holds goes back to the server.
    LARGE_INTEGER start{};
    h->stream->Seek(start, STREAM_SEEK_SET, nullptr);
    CoReleaseMarshalData(h->stream);
    h->stream->Release();
    h->stream = nullptr;
  }
  if (object) object->Release();
  if (SUCCEEDED(entered)) CoUninitialize();
}

}  // namespace

HRESULT createLocalServerObject(const CLSID& clsid, host::Waiting* waiting, IDispatch** made) {
  *made = nullptr;
  if (!waiting) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(made));
  }
  auto h = std::make_shared<Handover>();
  if (!h->made || !h->letGo) return HRESULT_FROM_WIN32(GetLastError());
  h->clsid = clsid;
  try {
    std::thread(makeObject, h).detach();
  } catch (const std::system_error&) {
    return E_OUTOFMEMORY;
  }
  // However the wait ends, the making thread is let go.
  struct LetGo {
    Handover& h;
    ~LetGo() { SetEvent(h.letGo); }
  } letGo{*h};
  const auto slice = static_cast<DWORD>(host::kWaitSlice.count());
  const ULONGLONG began = GetTickCount64();
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &h->made, FALSE, slice, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    // Not even a wait on messages: still tell `waiting` each slice.
    if (woke == WAIT_FAILED && WaitForSingleObject(h->made, slice) == WAIT_OBJECT_0) break;
    waiting->whileWaiting(std::chrono::milliseconds(GetTickCount64() - began));
  }
  if (FAILED(h->result)) return h->result;
  IStream* stream = std::exchange(h->stream, nullptr);
  return CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(made));
}

}  // namespace host::com
