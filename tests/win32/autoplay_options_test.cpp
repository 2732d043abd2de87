/*
 * Checks the COM behaviour of AutoplayOptions: interface queries, reference counting, and getters
 * that ignore what was put. Each test creates an ObservedOptions on the heap with one reference
 * and gives that up through Release, since the object deletes itself. The freed flag shows when
 * that happens, and a second flag makes allocations fail. The string getters are driven from one
 * table, shared by the success and failure tests.
 */
#include "win32/autoplay_options.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

using lumenfold::AutoplayOptions;

// Tells when the object frees itself, and can make its task-memory allocations fail.
class ObservedOptions : public AutoplayOptions {
 public:
  // freed is kept by reference and written in the destructor, so the caller's variable must
  // outlive the object. The destructor is protected, which leaves Release as the way for a test to
  // destroy it.
  ObservedOptions(bool& freed, bool allocation_fails = false)
      : freed_(freed), allocation_fails_(allocation_fails) {}
  using AutoplayOptions::copy;

 protected:
  ~ObservedOptions() override { freed_ = true; }
  void* allocate(SIZE_T bytes) override {
    return allocation_fails_ ? nullptr : AutoplayOptions::allocate(bytes);
  }

 private:
  bool& freed_;
  bool allocation_fails_;
};

// The current reference count, seen the way COM allows: AddRef's result, minus the one it added.
ULONG references(IUnknown* object) {
  const ULONG count = object->AddRef() - 1;
  object->Release();
  return count;
}

// Asks the COM task allocator, so block must come from CoTaskMemAlloc or its kin and not be freed
// yet.
SIZE_T block_size(void* block) {
  IMalloc* allocator = nullptr;
  CoGetMalloc(1, &allocator);
  const SIZE_T size = allocator->GetSize(block);
  allocator->Release();
  return size;
}

TEST(AutoplayOptions, AnswersForItsTwoInterfacesWithOnePointerAndOneMoreReference) {
  bool freed = false;
  auto* options = new ObservedOptions(freed);
  for (const IID* iid : {&IID_IUnknown, &lumenfold::kIidEnvironmentOptions}) {
    void* answer = nullptr;
    const ULONG before = references(options);
    EXPECT_EQ(options->QueryInterface(*iid, &answer), S_OK);
    // COM identifies an object by its IUnknown pointer, so the address is compared as well as the
    // result code.
    EXPECT_EQ(answer, static_cast<lumenfold::ICoreWebView2EnvironmentOptions*>(options));
    EXPECT_EQ(references(options), before + 1);
    static_cast<IUnknown*>(answer)->Release();
  }
  EXPECT_EQ(options->Release(), 0u);
  EXPECT_TRUE(freed);
}

TEST(AutoplayOptions, RefusesEveryOtherInterfaceWithNullAndNoReference) {
  bool freed = false;
  auto* options = new ObservedOptions(freed);
  const IID unrelated = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const IID* iid :
       {&lumenfold::kIidEnvironmentOptions2, &lumenfold::kIidEnvironment, &IID_IDispatch, &unrelated}) {
    // Starts as a non-null marker, so the null found afterwards must have been written by
    // QueryInterface.
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(options->QueryInterface(*iid, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(references(options), 1u);
  }
  EXPECT_EQ(options->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(references(options), 1u);
  options->Release();
}

TEST(AutoplayOptions, CountsReferencesAndFreesItselfAtZero) {
  bool freed = false;
  auto* options = new ObservedOptions(freed);
  EXPECT_EQ(options->AddRef(), 2u);
  EXPECT_EQ(options->AddRef(), 3u);
  EXPECT_EQ(options->Release(), 2u);
  EXPECT_EQ(options->Release(), 1u);
  EXPECT_FALSE(freed);
  EXPECT_EQ(options->Release(), 0u);
  EXPECT_TRUE(freed);
}

// One string property: its getter and setter as member pointers, the constant the getter must
// return, and the size of its block. bytes includes the terminator at two bytes a character:
// "131.0.2903.40" has 13 characters, so (13 + 1) * 2 = 28.
struct StringOption {
  const char* name;
  HRESULT (STDMETHODCALLTYPE AutoplayOptions::*get)(LPWSTR*);
  HRESULT (STDMETHODCALLTYPE AutoplayOptions::*put)(LPCWSTR);
  const wchar_t* value;
  SIZE_T bytes;
};

const StringOption kStringOptions[] = {
    {"AdditionalBrowserArguments", &AutoplayOptions::get_AdditionalBrowserArguments,
     &AutoplayOptions::put_AdditionalBrowserArguments, L"--autoplay-policy=no-user-gesture-required", 86},
    {"Language", &AutoplayOptions::get_Language, &AutoplayOptions::put_Language, L"", 2},
    {"TargetCompatibleBrowserVersion", &AutoplayOptions::get_TargetCompatibleBrowserVersion,
     &AutoplayOptions::put_TargetCompatibleBrowserVersion, L"131.0.2903.40", 28},
};

TEST(AutoplayOptions, StringGettersReturnFreshBlocksOfTheConstantWhateverWasPut) {
  bool freed = false;
  auto* options = new ObservedOptions(freed);
  for (const StringOption& option : kStringOptions) {
    SCOPED_TRACE(option.name);
    EXPECT_EQ((options->*option.put)(L"something else"), S_OK);
    EXPECT_EQ((options->*option.put)(nullptr), S_OK);
    LPWSTR first = nullptr, second = nullptr;
    ASSERT_EQ((options->*option.get)(&first), S_OK);
    // Both blocks are held at once; if the first were freed before this call, the allocator could
    // reuse its address and the comparison of pointers would prove nothing.
    ASSERT_EQ((options->*option.get)(&second), S_OK);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, option.value);
    EXPECT_STREQ(second, option.value);
    EXPECT_EQ(block_size(first), option.bytes);
    // The caller owns each returned string and frees it with CoTaskMemFree, as COM requires for
    // out parameters.
    CoTaskMemFree(first);
    CoTaskMemFree(second);
    EXPECT_EQ((options->*option.get)(nullptr), E_POINTER);
  }
  options->Release();
}

TEST(AutoplayOptions, SingleSignOnIsAlwaysOff) {
  bool freed = false;
  auto* options = new ObservedOptions(freed);
  EXPECT_EQ(options->put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
  // Preset to TRUE so that FALSE can only come from the getter, even after TRUE was put.
  BOOL allow = TRUE;
  EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&allow), S_OK);
  EXPECT_EQ(allow, FALSE);
  EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr), E_POINTER);
  options->Release();
}

TEST(AutoplayOptions, AFailedAllocationGivesOutOfMemoryAndNull) {
  bool freed = false;
  auto* options = new ObservedOptions(freed, true);
  for (const StringOption& option : kStringOptions) {
    // The marker 1 shows that a failing getter still overwrites the caller's pointer, which would
    // otherwise be left dangling.
    LPWSTR value = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ((options->*option.get)(&value), E_OUTOFMEMORY) << option.name;
    EXPECT_EQ(value, nullptr) << option.name;
  }
  EXPECT_EQ(options->copy(L"text"), nullptr);
  options->Release();
}

TEST(AutoplayOptions, CopyHoldsTheCharactersAndTheTerminator) {
  bool freed = false;
  auto* options = new ObservedOptions(freed);
  LPWSTR copied = options->copy(L"Ελληνικά");
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied, L"Ελληνικά");
  // wcslen counts UTF-16 units on Windows, so the expected size also holds for text outside ASCII;
  // one more unit is the terminator.
  EXPECT_EQ(block_size(copied), (std::wcslen(L"Ελληνικά") + 1) * sizeof(wchar_t));
  CoTaskMemFree(copied);
  options->Release();
}

}  // namespace
