// The automation bridge, both sides of a call at once: the C++ object below
// is handed out as an IDispatch and called back through DispatchObject, so
// every value, reference and error crosses the boundary out and in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "com/Bstr.h"
#include "com/Dispatch.h"

namespace qxsim::com {
namespace {

using namespace std::string_literals;

// Each test runs inside an apartment-threaded COM apartment entered on its own thread. References
// held by locals of a test body are dropped before TearDown closes the apartment, so an IDispatch
// should not be kept in a fixture member that outlives it.
class ComApartment : public ::testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, which COM returns when the thread was already initialized and
  // which needs its own CoUninitialize just the same.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// Echo gives back its argument; Bump changes every argument it is given;
// Fail raises the error its arguments name; Value is a property.
class Probe : public Callable {
 public:
  // Counts every question, found or not, so a test can tell how often names were looked up. A
  // member added to Probe has to be listed here as well as handled in Invoke.
  bool HasMember(std::string_view member) const override {
    ++lookups;
    for (const char* name : {"Echo", "Bump", "Fail", "Value"})
      if (equalsNoCase(member, name)) return true;
    return false;
  }
  // Bump has no test of its own name: whatever is not matched above the loop ends up there. The
  // span is writable, and assigning to its elements is how changed arguments get back to the
  // caller.
  Variant Invoke(std::string_view member, Kind kind, std::span<Variant> args) override {
    if (equalsNoCase(member, "Echo")) return args.empty() ? Variant() : args[0];
    if (equalsNoCase(member, "Fail")) throw AutomationError(args[0].toInt32(), args[1].toText());
    if (equalsNoCase(member, "Value")) {
      // A put stores its first argument; any other kind leaves the value alone, and both return
      // what is now held.
      if (kind == Kind::Put) value = args[0];
      return value;
    }
    for (Variant& a : args) {
      switch (a.type()) {
        // The sum of an int16_t and 1 is an int, so without the cast a 16-bit argument would turn
        // into a 32-bit one.
        case VarType::I2: a = Variant(static_cast<int16_t>(a.toInt16() + 1)); break;
        case VarType::I4: a = Variant(a.toInt32() + 1); break;
        case VarType::R8: a = Variant(a.toDouble() * 2); break;
        case VarType::Bool: a = Variant(!a.toBool()); break;
        case VarType::String: a = Variant(*a.text() + "!"); break;
        // Types without a case, an empty value for example, become text, so here the type changes
        // too.
        default: a = Variant("changed"); break;
      }
    }
    return Variant();
  }
  // Mutable because HasMember is const and still has to count.
  mutable int lookups = 0;
  Variant value;
};

// The probe reached only through its IDispatch, as an outside caller sees it.
struct Called {
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  std::shared_ptr<DispatchObject> outside;
  // Export hands over a reference that must be released here. The DispatchObject is built first,
  // so the object stays referenced throughout, and from then on it lives by the reference the
  // DispatchObject holds.
  Called() {
    IDispatch* d = Export(probe);
    outside = std::make_shared<DispatchObject>(d);
    d->Release();
  }
};

// Mixes characters of two, three and four UTF-8 bytes; the last one needs two UTF-16 units.
const std::string kNonAscii = "Ölvorwärmer 25 °C — ✓ 𝄞";
// The s suffix keeps all three characters; built from a plain literal, the string would end at the
// NUL and hold only "a".
const std::string kWithNul = "a\0b"s;

struct TypeCase {
  const char* what;
  Variant value;
  VARTYPE vt;
};

class ComVariantTest : public ComApartment {};

TEST_F(ComVariantTest, EveryAutomationTypeGoesOutAndComesBackAsItWas) {
  // Each row names the VARTYPE that ToVariant must choose, so a value that survives the round trip
  // under the wrong tag still fails.
  const std::vector<TypeCase> cases = {
      {"empty", Variant(), VT_EMPTY},
      {"null", Variant::null(), VT_NULL},
      {"16-bit at its lower limit", Variant(int16_t{-32768}), VT_I2},
      {"32-bit at its upper limit", Variant(int32_t{2147483647}), VT_I4},
      {"single", Variant(28.286f), VT_R4},
      {"double missing-value marker", Variant(-1E+35), VT_R8},
      {"true", Variant(true), VT_BOOL},
      {"false", Variant(false), VT_BOOL},
      {"empty text", Variant(""), VT_BSTR},
      {"non-ASCII text", Variant(kNonAscii), VT_BSTR},
      {"text with an embedded NUL", Variant(kWithNul), VT_BSTR},
      {"array of variants", Variant::array({Variant(int16_t{1}), Variant("x"), Variant()}),
       VT_ARRAY | VT_VARIANT},
  };
  Called called;
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT v;
    ToVariant(c.value, &v);
    EXPECT_EQ(V_VT(&v), c.vt);
    const Variant back = FromVariant(v);
    // The VARIANT is cleared before the comparison, so the value read from it must not depend on
    // the VARIANT's own string or array.
    VariantClear(&v);
    EXPECT_EQ(back.type(), c.value.type());
    EXPECT_TRUE(back == c.value);
    // Out through a call and back through its result.
    const Variant echoed = called.outside->Call("Echo", {c.value});
    EXPECT_EQ(echoed.type(), c.value.type());
    EXPECT_TRUE(echoed == c.value);
  }
}

TEST_F(ComVariantTest, ObjectsCrossAsIDispatchAndOursComeBackThemselves) {
  Called called;
  auto other = std::make_shared<Probe>();
  const Variant echoed = called.outside->Call("Echo", {Variant(ObjectRef(other))});
  // Equality here means the very same Probe: its exported IDispatch has to be recognized on the
  // way back and not wrapped in a new object.
  EXPECT_EQ(echoed.object(), ObjectRef(other));

  const Variant nothing = called.outside->Call("Echo", {Variant(ObjectRef())});
  // A null object reference is still an object value, distinct from an empty one, and has to stay
  // so across the call.
  EXPECT_TRUE(nothing.isObject());
  EXPECT_EQ(nothing.object(), nullptr);

  // An outside object goes back as its own IDispatch, not a wrapper of it.
  VARIANT v;
  ToVariant(Variant(ObjectRef(called.outside)), &v);
  EXPECT_EQ(V_DISPATCH(&v), called.outside->dispatch());
  VariantClear(&v);

  VARIANT bad;
  // A bare AutomationObject is neither a Callable like Probe nor a DispatchObject, so there is no
  // IDispatch to hand out and the conversion throws.
  EXPECT_THROW(ToVariant(Variant(std::make_shared<AutomationObject>()), &bad), AutomationError);
}

TEST_F(ComVariantTest, OutsideTypesArriveAsTheNearestValue) {
  struct Case {
    const char* what;
    VARIANT in;
    Variant expected;
  };
  // Sets the type tag, then lets the given lambda fill the union member that belongs to it; the
  // two must agree.
  auto make = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = vt;
    set(v);
    return v;
  };
  // The by-reference rows below only point at these two variables, so both must outlive the loop.
  // The VARIANTs own nothing and are not cleared; the string is freed once, after the loop.
  BSTR text = SysAllocString(L"by ref");
  int16_t shortValue = 12;
  const std::vector<Case> cases = {
      {"byte", make(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }), Variant(int32_t{200})},
      {"unsigned 16-bit", make(VT_UI2, [](VARIANT& v) { V_UI2(&v) = 65535; }), Variant(int32_t{65535})},
      {"date as days", make(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 2.5; }), Variant(2.5)},
      {"missing optional argument",
       make(VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = DISP_E_PARAMNOTFOUND; }), Variant()},
      {"text by reference", make(VT_BYREF | VT_BSTR, [&](VARIANT& v) { V_BSTRREF(&v) = &text; }),
       Variant("by ref")},
      {"16-bit by reference", make(VT_BYREF | VT_I2, [&](VARIANT& v) { V_I2REF(&v) = &shortValue; }),
       Variant(int16_t{12})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Variant got = FromVariant(c.in);
    EXPECT_EQ(got.type(), c.expected.type());
    EXPECT_TRUE(got == c.expected);
  }
  SysFreeString(text);

  // 4000000000 lies above 2147483647, the largest 32-bit signed value, so it must raise an
  // overflow and not wrap to a negative number.
  const VARIANT tooBig = make(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000u; });
  try {
    FromVariant(tooBig);
    FAIL() << "no overflow";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
  // Only the code for a missing argument reads as empty; another error code such as E_FAIL throws.
  const VARIANT error = make(VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = E_FAIL; });
  EXPECT_THROW(FromVariant(error), AutomationError);
}

TEST_F(ComVariantTest, BstrsHoldEveryCharacterAndTheirWholeLength) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const std::vector<Case> cases = {
      {"", L""},
      {"plain", L"plain"},
      {"é", L"\u00e9"},
      {"°C", L"\u00b0C"},
      {"𝄞", L"\xd834\xdd1e"},  // outside the basic plane: a surrogate pair
      {kWithNul, L"a\0b"s},
      {"\0"s, L"\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    Bstr b(c.utf8);
    ASSERT_NE(b.get(), nullptr);
    // The length comes from SysStringLen and not from a terminator, so "a\0b" is compared with all
    // three of its units.
    EXPECT_EQ(std::wstring(b.get(), SysStringLen(b.get())), c.utf16);
    EXPECT_EQ(FromBstr(b.get()), c.utf8);
  }
  // A null BSTR counts as an empty string by COM convention.
  EXPECT_EQ(FromBstr(nullptr), "");
}

class ComCallTest : public ComApartment {};

TEST_F(ComCallTest, ArgumentsByReferenceComeBackAsTheCalleeLeftThem) {
  Called called;
  std::vector<Variant> args = {Variant(int16_t{5}), Variant(int32_t{7}), Variant(1.5), Variant(false),
                               Variant(kNonAscii)};
  // Bump changes each argument by its type: 5 becomes 6, 7 becomes 8, 1.5 becomes 3.0, false
  // becomes true, and the text gains an exclamation mark.
  called.outside->CallByRef("Bump", args);
  EXPECT_TRUE(args[0] == Variant(int16_t{6}));
  EXPECT_TRUE(args[1] == Variant(int32_t{8}));
  EXPECT_TRUE(args[2] == Variant(3.0));
  EXPECT_TRUE(args[3] == Variant(true));
  EXPECT_TRUE(args[4] == Variant(kNonAscii + "!"));

  // Typed references, as an early-bound caller or VBScript's variables pass
  // them: each is written in its own type.
  BSTR text = SysAllocString(L"x");
  SHORT i2 = 41;
  VARIANT_BOOL flag = VARIANT_FALSE;
  double r8 = 0.25;
  VARIANT inner;
  VariantInit(&inner);
  V_VT(&inner) = VT_BSTR;
  V_BSTR(&inner) = SysAllocString(L"v");
  VARIANT refs[5];  // last argument first
  for (VARIANT& r : refs) VariantInit(&r);
  // With the order reversed, refs[4] is Bump's first argument and refs[0] its fifth.
  V_VT(&refs[4]) = VT_BYREF | VT_BSTR, V_BSTRREF(&refs[4]) = &text;
  V_VT(&refs[3]) = VT_BYREF | VT_I2, V_I2REF(&refs[3]) = &i2;
  V_VT(&refs[2]) = VT_BYREF | VT_BOOL, V_BOOLREF(&refs[2]) = &flag;
  V_VT(&refs[1]) = VT_BYREF | VT_R8, V_R8REF(&refs[1]) = &r8;
  V_VT(&refs[0]) = VT_BYREF | VT_VARIANT, V_VARIANTREF(&refs[0]) = &inner;
  DISPPARAMS params{refs, nullptr, 5, 0};
  IDispatch* d = called.outside->dispatch();
  // GetIDsOfNames takes a non-const pointer, hence a writable string instead of a literal.
  std::wstring name = L"Bump";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(text), L"x!");
  EXPECT_EQ(i2, 42);
  // VARIANT_TRUE is -1, so a C++ true stored as 1 would fail here.
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(r8, 0.5);
  EXPECT_EQ(V_VT(&inner), VT_BSTR);
  EXPECT_EQ(std::wstring(V_BSTR(&inner)), L"v!");
  // The callee replaced the string behind the reference, so the pointer freed is the one it left,
  // not the one allocated above.
  SysFreeString(text);
  VariantClear(&inner);
}

TEST_F(ComCallTest, ARunTimeErrorReachesTheCallerWithItsNumberAndText) {
  Called called;
  IDispatch* d = called.outside->dispatch();
  std::wstring name = L"Fail";
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  struct Case {
    int number;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{6, "Overflow"},
                                         {13, "Type mismatch"},
                                         {91, "Objekt nicht gesetzt: " + kNonAscii},
                                         {440, "Fault injected by the stand-in server"},
                                         {457, "This key is already associated with an element"}}) {
    SCOPED_TRACE(c.number);
    // What a script's engine sees.
    VARIANT args[2];
    // Arguments are stored last first: the text goes in args[0] and the number in args[1], so
    // Probe sees number, then text.
    ToVariant(Variant(c.text), &args[0]);
    ToVariant(Variant(int32_t{c.number}), &args[1]);
    DISPPARAMS params{args, nullptr, 2, 0};
    EXCEPINFO info{};
    EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr),
              DISP_E_EXCEPTION);
    // The number sits in the low word of the scode: 6 gives 0x800A0006 and 91 gives 0x800A005B.
    EXPECT_EQ(static_cast<unsigned>(info.scode), 0x800A0000u + static_cast<unsigned>(c.number));
    EXPECT_EQ(FromBstr(info.bstrDescription), c.text);
    // What the component sees of an outside object that raised.
    try {
      called.outside->Call("Fail", {Variant(int32_t{c.number}), Variant(c.text)});
      // Records the failure without leaving the test, so the strings below are still freed.
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.text);
    }
    // The caller owns the strings of a filled EXCEPINFO. Of the arguments only args[0] holds an
    // allocation; args[1] is a plain integer.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    VariantClear(&args[0]);
  }
}

TEST_F(ComCallTest, FailuresWithoutErrorInfoBecomeTheirRunTimeErrors) {
  struct Case {
    HRESULT hr;
    int number;
  };
  // Both ways of not finding a member give 438. An HRESULT built from a run-time error gives that
  // number back, 53 here, and one with no counterpart, such as E_FAIL, is kept whole as the
  // number.
  for (const Case& c : std::vector<Case>{{DISP_E_UNKNOWNNAME, 438},
                                         {DISP_E_MEMBERNOTFOUND, 438},
                                         {DISP_E_TYPEMISMATCH, 13},
                                         {DISP_E_OVERFLOW, 6},
                                         {DISP_E_BADPARAMCOUNT, 450},
                                         {DISP_E_PARAMNOTOPTIONAL, 449},
                                         {ErrorHResult(53), 53},
                                         {E_FAIL, static_cast<int>(E_FAIL)}}) {
    SCOPED_TRACE(c.number);
    // Left zeroed, so the number can come only from the HRESULT.
    EXCEPINFO none{};
    const AutomationError e = ErrorOfCall(c.hr, none, "Member");
    EXPECT_EQ(e.number(), c.number);
    EXPECT_NE(e.description().find("Member"), std::string::npos);
  }
  Called called;
  try {
    called.outside->Call("NoSuchMember");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 438);
  }
}

TEST_F(ComCallTest, NamesAreAskedOncePerObjectAndPropertiesTakeWhatIsPut) {
  Called called;
  for (int i = 0; i < 3; ++i) called.outside->Call("echo", {Variant(int32_t{i})});
  called.outside->Call("ECHO");
  // Four calls in two spellings cost one lookup, so the remembered name ignores case. This has to
  // be checked before the Put below, which brings in a name not asked for yet.
  EXPECT_EQ(called.probe->lookups, 1);
  called.outside->Put("Value", Variant("kept"));
  EXPECT_TRUE(called.outside->Call("Value") == Variant("kept"));
}

}  // namespace
}  // namespace qxsim::com
