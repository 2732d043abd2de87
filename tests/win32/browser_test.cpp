// The browser steps against runtime objects of the test's own that do what a runtime may: here, let go of a
// request without answering it.
#include "win32/browser.h"

#include <gtest/gtest.h>

namespace {

using namespace lumenfold;

// Takes a controller request and keeps its handler until told to let go of it.
class HoldingEnvironment final : public ComObject<ICoreWebView2Environment, kIidEnvironment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    held_ = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown*, int, LPCWSTR, LPCWSTR, IUnknown**) override {
    return E_NOTIMPL;
  }
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* held() const { return held_.Get(); }
  void let_go() { held_.Reset(); }

 private:
  ~HoldingEnvironment() override = default;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held_;
};

struct Delivered {
  int calls = 0;
  ICoreWebView2Controller* controller = reinterpret_cast<ICoreWebView2Controller*>(1);
};

TEST(ControllerLater, ARequestLetGoOfWithoutAnAnswerIsAnsweredWithNothing) {
  auto* environment = new HoldingEnvironment();
  Delivered delivered;
  create_controller_later(environment, nullptr, [&delivered](ICoreWebView2Controller* controller) {
    ++delivered.calls;
    delivered.controller = controller;
  });
  EXPECT_EQ(delivered.calls, 0);
  environment->let_go();
  EXPECT_EQ(delivered.calls, 1);
  EXPECT_EQ(delivered.controller, nullptr);
  environment->Release();
}

TEST(ControllerLater, AnAnsweredRequestIsAnsweredOnce) {
  auto* environment = new HoldingEnvironment();
  Delivered delivered;
  create_controller_later(environment, nullptr, [&delivered](ICoreWebView2Controller* controller) {
    ++delivered.calls;
    delivered.controller = controller;
  });
  ASSERT_NE(environment->held(), nullptr);
  environment->held()->Invoke(E_FAIL, nullptr);
  EXPECT_EQ(delivered.calls, 1);
  environment->let_go();
  EXPECT_EQ(delivered.calls, 1);
  EXPECT_EQ(delivered.controller, nullptr);
  environment->Release();
}

}  // namespace
