// Windows only: IUnknown for the launcher's own COM objects, which each offer one interface.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <wrl/client.h>

#include <utility>

namespace lumenfold {

// Every COM reference the launcher holds is held by one of these, as Microsoft's sample host holds them.
using Microsoft::WRL::ComPtr;

// Answers IUnknown and kIid with the same object. Created with one reference, which belongs to its creator;
// deleted when the last reference is released.
template <typename Interface, const IID& kIid>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIid)) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  virtual ~ComObject() = default;

 private:
  volatile LONG refs_ = 1;
};

// One of the launcher's own COM objects, its first reference held by the pointer.
template <typename Object, typename... Arguments>
ComPtr<Object> make_com(Arguments&&... arguments) {
  // The pointer takes a reference of its own (MinGW's Attach does too, unlike Microsoft's), and the one the
  // object was created with is given back.
  Object* made = new Object(std::forward<Arguments>(arguments)...);
  ComPtr<Object> object(made);
  made->Release();
  return object;
}

}  // namespace lumenfold
