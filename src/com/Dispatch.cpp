/*
 * Carries calls, values and errors across COM in both directions. Going out, a DispatchObject
 * finds a member's DISPID, turns the arguments into VARIANTs, invokes, and turns the answer or the
 * failure back. Coming in, Exported gives a Callable an IDispatch: GetIDsOfNames numbers the
 * names, and Invoke maps the number back, runs the member and returns changed by-reference
 * arguments. ToVariant and FromVariant serve both directions; ReportError serves incoming calls
 * and ErrorOfCall outgoing ones. A module-specific interface id lets FromVariant recognise what
 * Export made here and give back the original C++ object.
 */
#include "com/Dispatch.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "com/Bstr.h"
#include "com/Server.h"

namespace qxsim::com {
namespace {

// Asked of an IDispatch to learn whether it is one Export made, and so hands
// back the C++ object itself rather than a second wrapper around it. Each
// module that links the bridge (the component, the stand-ins) has one of its
// own, made from the address of this constant in it: an object another
// module exported is an outside object here, whose C++ type this module
// must not assume.
// {6E0C4F0A-5B7D-4C43-9B3E-1F2A7D8C5E61}
constexpr GUID kExportedBase = {0x6e0c4f0a, 0x5b7d, 0x4c43, {0x9b, 0x3e, 0x1f, 0x2a, 0x7d, 0x8c, 0x5e, 0x61}};
// Built once, on first use. Two modules loaded in one process hold the constant at different
// addresses, so their ids differ and neither takes the other's objects for its own.
const GUID& exportedIid() {
  static const GUID iid = [] {
    GUID g = kExportedBase;
    const auto place = reinterpret_cast<uintptr_t>(&kExportedBase);
    // Byte i of the address is mixed into byte i of Data4: all eight bytes in a 64-bit build, the
    // first four in a 32-bit one.
    for (size_t i = 0; i < sizeof(place) && i < 8; ++i)
      g.Data4[i] = static_cast<unsigned char>(g.Data4[i] ^ (place >> (8 * i)));
    return g;
  }();
  return iid;
}

constexpr int kObjectDoesNotSupport = 438;
constexpr int kWrongNumberOfArguments = 450;
constexpr int kArgumentNotOptional = 449;

AutomationError typeMismatch(const char* what) {
  return AutomationError(err::kTypeMismatch, std::string("Type mismatch (") + what + ")");
}

// IUnknown of an object of this module with one interface I (besides
// IUnknown), counted among the objects alive.
template <class I>
class Counted : public I {
 public:
  Counted() { ObjectCreated(); }
  virtual ~Counted() { ObjectDestroyed(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || answers(iid)) {
      *out = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs_ no longer exists after the delete.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  // Whether QueryInterface answers `iid` with I.
  virtual bool answers(REFIID iid) const = 0;
  // Starts at 1: whoever creates the object holds that first reference, so a pointer fresh from
  // new is handed out without another AddRef.
  std::atomic<ULONG> refs_{1};
};

// What `For Each` walks: the values a collection had when asked, each handed
// out as a new VARIANT.
class Enumeration final : public Counted<IEnumVARIANT> {
 public:
  Enumeration(std::shared_ptr<const std::vector<Variant>> items, size_t at) : items_(std::move(items)), at_(at) {}
  // S_FALSE tells the caller the walk ended early. With three items and the position at 2, a
  // request for two yields one item, sets fetched to 1 and returns S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG got = 0;
    try {
      for (; got < wanted && at_ < items_->size(); ++got, ++at_) {
        VariantInit(&out[got]);
        ToVariant((*items_)[at_], &out[got]);
      }
    } catch (...) {
      // The caller is told that nothing was fetched and so will free nothing; the values already
      // written must be released here.
      for (ULONG i = 0; i < got; ++i) VariantClear(&out[i]);
      if (fetched) *fetched = 0;
      return E_FAIL;
    }
    if (fetched) *fetched = got;
    return got == wanted ? S_OK : S_FALSE;
  }
  // The position stops at the end. With five items and the position at 3, Skip(4) moves it to 5
  // and returns S_FALSE, since only two were left.
  HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
    const size_t left = items_->size() - at_;
    at_ += n < left ? n : left;
    return n <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  // The copy shares the unchanging item list and starts at the current position; from then on the
  // two advance independently.
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    try {
      *out = new Enumeration(items_, at_);
      return S_OK;
    } catch (const std::bad_alloc&) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
  }

 private:
  bool answers(REFIID iid) const override { return iid == IID_IEnumVARIANT; }
  std::shared_ptr<const std::vector<Variant>> items_;
  size_t at_;
};

// The IDispatch that calls a Callable by name. DISPIDs are handed out in the
// order names are first asked for; Invoke maps them back.
class Exported final : public Counted<IDispatch> {
 public:
  explicit Exported(std::shared_ptr<Callable> target) : target_(std::move(target)) {}
  const std::shared_ptr<Callable>& target() const { return target_; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  // Consistent with the count of zero above: callers have no type description to read and must go
  // through GetIDsOfNames.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    try {
      // Only the first name is the member; the ones after it name arguments.
      const std::string name = Narrow(names[0]);
      if (!target_->HasMember(name)) {
        ids[0] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
      } else {
        // Upper-casing makes "Count" and "COUNT" share one DISPID.
        ids[0] = idOf(toUpperAscii(name));
      }
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // Named arguments are not taken.
    for (UINT i = 1; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      // The call as a whole fails when argument names are present, although ids[0] may already
      // hold a valid member id.
      hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* argError) override {
    // DISPID_NEWENUM is a reserved negative id that never appears in names_, so it is served
    // before the table lookup.
    if (id == DISPID_NEWENUM) return enumerate(result, info);
    std::string member;
    try {
      // DISPID_VALUE is 0, which is why the ids from idOf begin at 1. An id outside the table
      // leaves the member empty and ends in DISP_E_MEMBERNOTFOUND.
      if (id == DISPID_VALUE)
        member = target_->DefaultMember();
      else if (id > 0 && static_cast<size_t>(id) <= names_.size())
        member = names_[static_cast<size_t>(id) - 1];
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (member.empty()) return DISP_E_MEMBERNOTFOUND;
    const UINT argc = params ? params->cArgs : 0;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Automation passes the new value of a property put as one named argument, so a put may have
    // one and a call none.
    if (params && params->cNamedArgs > (put ? 1u : 0u)) return DISP_E_NONAMEDARGS;
    try {
      std::vector<Variant> args;
      args.reserve(argc);
      for (UINT i = 0; i < argc; ++i) {  // rgvarg holds the last argument first
        try {
          args.push_back(FromVariant(params->rgvarg[argc - 1 - i]));
        } catch (const AutomationError&) {
          // argError is a position in rgvarg, not in call order: with three arguments, a bad first
          // one is reported as 2.
          if (argError) *argError = argc - 1 - i;
          return DISP_E_TYPEMISMATCH;
        }
      }
      // A copy from before the call, to find the arguments the member changed. Unchanged ones are
      // skipped, so a by-reference date the member never touched does not run into writeBack's
      // type mismatch.
      const std::vector<Variant> given = args;
      Variant answer = target_->Invoke(member, put ? Callable::Kind::Put : Callable::Kind::Call, args);
      for (UINT i = 0; i < argc; ++i)
        if (!(args[i] == given[i])) writeBack(params->rgvarg[argc - 1 - i], args[i]);
      if (result) {
        VariantClear(result);
        ToVariant(answer, result);
      }
      return S_OK;
    } catch (const AutomationError& e) {
      return ReportError(e, info);
    } catch (const std::bad_alloc&) {
      return ReportError(AutomationError(7, "Out of memory"), info);
    } catch (const std::exception& e) {
      return ReportError(AutomationError(err::kServerError, e.what()), info);
    }
  }

 private:
  // The elements are collected once, so the enumeration keeps walking the same list even if the
  // collection changes during the loop. An object that is no collection answers as if the member
  // did not exist.
  HRESULT enumerate(VARIANT* result, EXCEPINFO* info) {
    try {
      auto items = std::make_shared<std::vector<Variant>>();
      if (!target_->Elements(*items)) return DISP_E_MEMBERNOTFOUND;
      if (!result) return S_OK;
      VariantClear(result);
      V_VT(result) = VT_UNKNOWN;
      V_UNKNOWN(result) = new Enumeration(std::move(items), 0);
      return S_OK;
    } catch (const AutomationError& e) {
      return ReportError(e, info);
    } catch (const std::bad_alloc&) {
      return ReportError(AutomationError(7, "Out of memory"), info);
    }
  }
  // Entries are only ever appended, so an id stays valid for the wrapper's lifetime. The first
  // name asked for gets 1, the second 2, and asking for the first again returns 1.
  DISPID idOf(const std::string& upper) {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == upper) return static_cast<DISPID>(i + 1);
    names_.push_back(upper);
    return static_cast<DISPID>(names_.size());
  }
  // What the callee left in an argument passed by reference, in the
  // reference's own type; an argument passed by value keeps its value.
  static void writeBack(VARIANT& arg, const Variant& value) {
    if (!(V_VT(&arg) & VT_BYREF)) return;
    switch (V_VT(&arg) & ~VT_BYREF) {
      case VT_VARIANT: {
        VARIANT fresh;
        VariantInit(&fresh);
        // Converted before the old value is cleared: if the conversion throws, the caller's
        // variable keeps what it had. The string case below follows the same order.
        ToVariant(value, &fresh);
        VariantClear(V_VARIANTREF(&arg));
        *V_VARIANTREF(&arg) = fresh;
        return;
      }
      case VT_BSTR: {
        BSTR b = ToBstr(value.toText());
        SysFreeString(*V_BSTRREF(&arg));
        *V_BSTRREF(&arg) = b;
        return;
      }
      case VT_I2: *V_I2REF(&arg) = value.toInt16(); return;
      case VT_I4: *V_I4REF(&arg) = value.toInt32(); return;
      case VT_R4: *V_R4REF(&arg) = static_cast<float>(value.toDouble()); return;
      case VT_R8: *V_R8REF(&arg) = value.toDouble(); return;
      // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored directly.
      case VT_BOOL: *V_BOOLREF(&arg) = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE; return;
      default: throw typeMismatch("by-reference argument");
    }
  }

  bool answers(REFIID iid) const override { return iid == IID_IDispatch || iid == exportedIid(); }
  std::shared_ptr<Callable> target_;
  std::vector<std::string> names_;  // DISPID n is names_[n - 1]
};

// A whole number of a wider type as the 32-bit integer it must fit in.
Variant wholeNumber(long long n) {
  // 2147483647 passes, while 3000000000 raises Overflow instead of wrapping to a negative number.
  if (n < INT32_MIN || n > INT32_MAX) throw AutomationError(err::kOverflow, "Overflow");
  return Variant(static_cast<int32_t>(n));
}

}  // namespace

// Where a case allocates or exports, the type tag is set only after that succeeds. If it throws,
// out is still VT_EMPTY and the caller can clear it without touching an unset pointer.
void ToVariant(const Variant& value, VARIANT* out) {
  VariantInit(out);
  switch (value.type()) {
    case VarType::Empty: V_VT(out) = VT_EMPTY; return;
    case VarType::Null: V_VT(out) = VT_NULL; return;
    case VarType::I2: V_VT(out) = VT_I2; V_I2(out) = value.toInt16(); return;
    case VarType::I4: V_VT(out) = VT_I4; V_I4(out) = value.toInt32(); return;
    case VarType::R4: V_VT(out) = VT_R4; V_R4(out) = static_cast<float>(value.toDouble()); return;
    case VarType::R8: V_VT(out) = VT_R8; V_R8(out) = value.toDouble(); return;
    case VarType::Bool:
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case VarType::String:
      V_BSTR(out) = ToBstr(*value.text());
      V_VT(out) = VT_BSTR;
      return;
    case VarType::Dispatch:
      V_DISPATCH(out) = Export(value.object());
      V_VT(out) = VT_DISPATCH;
      return;
    case VarType::Array: {
      const VariantArray& items = *value.items();
      // Arrays leave as zero-based vectors of VARIANT, whatever their items hold; nested arrays go
      // through the recursive call below.
      SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
      if (!array) throw AutomationError(7, "Out of memory");
      for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        VARIANT item;
        VariantInit(&item);
        ToVariant(items[static_cast<size_t>(i)], &item);
        SafeArrayPutElement(array, &i, &item);  // copies
        VariantClear(&item);
      }
      V_VT(out) = VT_ARRAY | VT_VARIANT;
      V_ARRAY(out) = array;
      return;
    }
  }
  throw typeMismatch("value");
}

Variant FromVariant(const VARIANT& value) {
  // Followed by recursion because the VARIANT referred to may itself hold an array, an object or
  // another reference.
  if (V_VT(&value) == (VT_BYREF | VT_VARIANT)) {
    if (!V_VARIANTREF(&value)) return Variant();
    return FromVariant(*V_VARIANTREF(&value));
  }
  if (V_VT(&value) & VT_ARRAY) {
    // A vector of any element type, as variants; first dimension only.
    SAFEARRAY* array = (V_VT(&value) & VT_BYREF) ? *V_ARRAYREF(&value) : V_ARRAY(&value);
    if (!array || SafeArrayGetDim(array) != 1) throw typeMismatch("array");
    // These starting values make the loop run zero times if the bounds cannot be read. The result
    // counts from 0 whatever the lower bound: an array indexed 1 to 3 gives items 0 to 2.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(array, 1, &lo);
    SafeArrayGetUBound(array, 1, &hi);
    VARTYPE element = VT_EMPTY;
    SafeArrayGetVartype(array, &element);
    VariantArray items;
    for (LONG i = lo; i <= hi; ++i) {
      VARIANT item;
      VariantInit(&item);
      if (element == VT_VARIANT) {
        SafeArrayGetElement(array, &i, &item);
      } else {
        // Element types that fit in a VARIANT by value.
        V_VT(&item) = element;
        // The value members of a VARIANT share one address, so this stores a short, a double or a
        // BSTR alike. Strings arrive as copies, which the VariantClear below releases.
        SafeArrayGetElement(array, &i, &V_I8(&item));
      }
      try {
        items.push_back(FromVariant(item));
      } catch (...) {
        VariantClear(&item);
        throw;
      }
      VariantClear(&item);
    }
    return Variant::array(std::move(items));
  }
  // Any other reference: its value.
  VARIANT plain;
  VariantInit(&plain);
  // A by-value input is read in place; plain receives a copy only for a reference. Clearing plain
  // at the end is harmless when it stayed empty.
  const VARIANT* v = &value;
  if (V_VT(&value) & VT_BYREF) {
    if (FAILED(VariantCopyInd(&plain, const_cast<VARIANT*>(&value)))) throw typeMismatch("reference");
    v = &plain;
  }
  struct Clear {
    VARIANT* p;
    ~Clear() { VariantClear(p); }
  } clear{&plain};
  switch (V_VT(v)) {
    case VT_EMPTY: return Variant();
    case VT_NULL: return Variant::null();
    case VT_ERROR:
      if (V_ERROR(v) == DISP_E_PARAMNOTFOUND) return Variant();  // a missing optional argument
      throw typeMismatch("error value");
    case VT_I2: return Variant(static_cast<int16_t>(V_I2(v)));
    case VT_I4: return Variant(static_cast<int32_t>(V_I4(v)));
    case VT_R4: return Variant(V_R4(v));
    case VT_R8: return Variant(V_R8(v));
    case VT_BOOL: return Variant(V_BOOL(v) != VARIANT_FALSE);
    case VT_BSTR: return Variant(FromBstr(V_BSTR(v)));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // Reading the IUnknown member is valid for VT_DISPATCH too: both pointers occupy the same
      // place, and IDispatch derives from IUnknown.
      IUnknown* unknown = V_UNKNOWN(v);
      // A null pointer stays an object value that refers to nothing; it does not become Empty.
      if (!unknown) return Variant(ObjectRef());
      IDispatch* ours = nullptr;
      // Only an Exported of this module answers this id, which is what makes the static_cast
      // valid. The target is copied out before the reference gained from QueryInterface is
      // released.
      if (SUCCEEDED(unknown->QueryInterface(exportedIid(), reinterpret_cast<void**>(&ours)))) {
        ObjectRef target = static_cast<Exported*>(ours)->target();
        ours->Release();
        return Variant(std::move(target));
      }
      IDispatch* dispatch = nullptr;
      if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
        throw typeMismatch("object without IDispatch");
      auto object = std::make_shared<DispatchObject>(dispatch);
      // The DispatchObject took its own reference, so the one from QueryInterface is given back.
      dispatch->Release();
      return Variant(ObjectRef(std::move(object)));
    }
    case VT_I1: return Variant(static_cast<int32_t>(V_I1(v)));
    case VT_UI1: return Variant(static_cast<int32_t>(V_UI1(v)));
    case VT_UI2: return Variant(static_cast<int32_t>(V_UI2(v)));
    case VT_INT: return Variant(static_cast<int32_t>(V_INT(v)));
    // The narrower types above always fit in 32 signed bits; from here on the value may not, so
    // its range is checked.
    case VT_UI4: return wholeNumber(static_cast<long long>(V_UI4(v)));
    case VT_UINT: return wholeNumber(static_cast<long long>(V_UINT(v)));
    case VT_I8: return wholeNumber(V_I8(v));
    case VT_UI8:
      // Compared while still unsigned, because the largest 64-bit values would not fit the long
      // long that wholeNumber takes.
      if (V_UI8(v) > static_cast<ULONGLONG>(INT32_MAX)) throw AutomationError(err::kOverflow, "Overflow");
      return Variant(static_cast<int32_t>(V_UI8(v)));
    // These go through the system's own conversion to double. A date becomes its day count: noon
    // on 1 January 1900 is 2.5.
    case VT_DATE: case VT_CY: case VT_DECIMAL: {
      VARIANT real;
      VariantInit(&real);
      if (FAILED(VariantChangeType(&real, const_cast<VARIANT*>(v), 0, VT_R8))) throw typeMismatch("number");
      return Variant(V_R8(&real));
    }
    default: throw typeMismatch("automation type");
  }
}

// Without an EXCEPINFO only the number can travel, packed into the HRESULT. With one,
// DISP_E_EXCEPTION tells the caller to read it; error 13 is stored there as 0x800A000D. The
// strings placed in info belong to the caller.
HRESULT ReportError(const AutomationError& error, EXCEPINFO* info) {
  if (!info) return ErrorHResult(error.number());
  *info = EXCEPINFO{};
  info->bstrSource = SysAllocString(L"QXSimRead");
  try {
    info->bstrDescription = ToBstr(error.description());
  } catch (...) {
    // The description is optional: if it cannot be allocated, the error number still gets through.
    info->bstrDescription = nullptr;
  }
  info->scode = ErrorHResult(error.number());
  return DISP_E_EXCEPTION;
}

// Takes over what info holds: on DISP_E_EXCEPTION its strings are freed and it is zeroed, so the
// caller must not free them again.
AutomationError ErrorOfCall(HRESULT hr, EXCEPINFO& info, std::string_view member) {
  const std::string name(member);
  if (hr == DISP_E_EXCEPTION) {
    // A callee may postpone filling in the details; this has to run before any field is read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    std::string description = FromBstr(info.bstrDescription);
    // A callee reports through either scode or wCode. A wCode of 1004 is packed as 0x800A03EC, and
    // the unpacking below turns it back into 1004.
    const HRESULT code = info.scode ? info.scode : ErrorHResult(info.wCode);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    info = EXCEPINFO{};
    if (description.empty()) description = "Automation error (" + name + ")";
    // Undoes ErrorHResult: 0x800A01B6 gives 438. A code of another facility is kept whole, usually
    // as a negative number.
    const int number = (static_cast<unsigned>(code) & 0xFFFF0000u) == 0x800A0000u
                           ? static_cast<int>(code & 0xFFFF)
                           : static_cast<int>(code);
    return AutomationError(number, description);
  }
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
      return AutomationError(kObjectDoesNotSupport,
                             "Object doesn't support this property or method (" + name + ")");
    case DISP_E_TYPEMISMATCH: return AutomationError(err::kTypeMismatch, "Type mismatch (" + name + ")");
    case DISP_E_OVERFLOW: return AutomationError(err::kOverflow, "Overflow (" + name + ")");
    case DISP_E_BADPARAMCOUNT:
      return AutomationError(kWrongNumberOfArguments,
                             "Wrong number of arguments or invalid property assignment (" + name + ")");
    case DISP_E_PARAMNOTOPTIONAL:
      return AutomationError(kArgumentNotOptional, "Argument not optional (" + name + ")");
    default: break;
  }
  // A server given no EXCEPINFO may return the packed number directly, as ReportError does, so it
  // is unpacked here as well.
  if ((static_cast<unsigned>(hr) & 0xFFFF0000u) == 0x800A0000u)
    return AutomationError(static_cast<int>(hr & 0xFFFF), "Automation error (" + name + ")");
  return AutomationError(static_cast<int>(hr), "Automation error (" + name + ")");
}

DispatchObject::DispatchObject(IDispatch* dispatch) : dispatch_(dispatch) {
  if (dispatch_) dispatch_->AddRef();
}

DispatchObject::~DispatchObject() {
  if (dispatch_) dispatch_->Release();
}

// Asks the object once per name and then answers from the cache. Failed lookups are not stored, so
// the next call asks again.
DISPID DispatchObject::idOf(std::string_view member) const {
  std::string key = toUpperAscii(member);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  std::wstring wide = Widen(member);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = deref(dispatch_, "IDispatch").GetIDsOfNames(IID_NULL, names, 1,
                                                                 LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    // GetIDsOfNames supplies no EXCEPINFO; an empty one lets the failure share the mapping in
    // ErrorOfCall.
    EXCEPINFO none{};
    throw ErrorOfCall(hr, none, member);
  }
  ids_.emplace(std::move(key), id);
  return id;
}

Variant DispatchObject::invoke(std::string_view member, WORD flags, std::span<Variant> args,
                               bool byRef) const {
  const DISPID id = idOf(member);
  const size_t n = args.size();
  // values[i] holds argument i; rgvarg holds them last first, by reference or not.
  std::vector<VARIANT> values(n), passed(n);
  struct ClearAll {
    std::vector<VARIANT>& v;
    ~ClearAll() {
      for (VARIANT& x : v) VariantClear(&x);
    }
  } clear{values};
  for (size_t i = 0; i < n; ++i) {
    VariantInit(&values[i]);
    ToVariant(args[i], &values[i]);
    VARIANT& slot = passed[n - 1 - i];
    VariantInit(&slot);
    if (byRef) {
      // A reference to a whole VARIANT lets the callee leave a value of a different type than it
      // received.
      V_VT(&slot) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&slot) = &values[i];
    } else {
      slot = values[i];  // shares the value; values[i] owns it
    }
  }
  DISPPARAMS params{passed.data(), nullptr, static_cast<UINT>(n), 0};
  // COM requires the value of a property put to carry this reserved name; params only points at
  // putId, so it must live through the call.
  DISPID putId = DISPID_PROPERTYPUT;
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info{};
  UINT argError = 0;
  const HRESULT hr =
      dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &info, &argError);
  if (FAILED(hr)) throw ErrorOfCall(hr, info, member);
  struct ClearOne {
    VARIANT* p;
    ~ClearOne() { VariantClear(p); }
  } clearResult{&result};
  // A failed call has already thrown, so the caller's args change only after success.
  if (byRef)
    for (size_t i = 0; i < n; ++i) args[i] = FromVariant(values[i]);
  return FromVariant(result);
}

Variant DispatchObject::Call(std::string_view member, std::initializer_list<Variant> args) const {
  // The elements of an initializer_list are const, while invoke takes a span it could write to.
  std::vector<Variant> copy(args);
  // Both flags are set because a call by name does not say whether the member is a method or a
  // property.
  return invoke(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, copy, false);
}

Variant DispatchObject::CallByRef(std::string_view member, std::span<Variant> args) const {
  return invoke(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, true);
}

void DispatchObject::Put(std::string_view property, const Variant& value) const {
  Variant copy = value;
  invoke(property, DISPATCH_PROPERTYPUT, std::span<Variant>(&copy, 1), false);
}

IDispatch* Export(const ObjectRef& object) {
  if (!object) return nullptr;
  // Tested first so that an outside object goes back as its own IDispatch, without a wrapper
  // around it.
  if (auto outside = std::dynamic_pointer_cast<DispatchObject>(object)) {
    IDispatch* d = outside->dispatch();
    if (d) d->AddRef();
    return d;
  }
  // The new wrapper's initial reference is the caller's. Exporting the same object twice gives two
  // wrappers, each with its own DISPID table.
  if (auto callable = std::dynamic_pointer_cast<Callable>(object)) return new Exported(callable);
  throw typeMismatch("object that answers no automation call");
}

}  // namespace qxsim::com
