#pragma once
// The automation bridge: the one place where the component's values, errors
// and objects meet COM's. A Variant becomes a VARIANT and back; an
// AutomationError becomes EXCEPINFO with DISP_E_EXCEPTION and back; an outside
// object is reached through its own IDispatch, by name, with the DISPIDs it
// gives cached per object; a C++ object that answers by name is handed out as
// an IDispatch. Nothing above this folder knows COM.
//
// Thread rules: every object here belongs to the apartment thread that made
// it, as in-process automation objects do.
#include <windows.h>
#include <oleauto.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/AutomationError.h"
#include "platform/Variant.h"

namespace qxsim::com {

// The HRESULT of run-time error `number`, as automation components report
// them: facility "control", so a script's Err.Number shows the number itself.
constexpr HRESULT ErrorHResult(int number) {
  return static_cast<HRESULT>(0x800A0000u | (static_cast<unsigned>(number) & 0xFFFFu));
}

// The value as a VARIANT, which the caller owns (VariantClear). An object is
// handed over as an IDispatch (see Export); error 13 for an object that has
// none. Whatever `out` held is overwritten, not freed: clear it first.
void ToVariant(const Variant& value, VARIANT* out);
// The VARIANT's value; a reference is followed. Empty and null stay what they
// are, a missing optional argument is empty; one- and four-byte unsigned and
// other whole numbers become 32-bit integers when they fit, dates, currency
// and decimals doubles; an IDispatch becomes a DispatchObject (or the C++
// object itself when it was handed out by Export). Error 13 for what no
// Variant holds.
Variant FromVariant(const VARIANT& value);

// What a server's Invoke gives back for the error: EXCEPINFO filled with the
// HRESULT of the error's number and its description, DISP_E_EXCEPTION.
HRESULT ReportError(const AutomationError& error, EXCEPINFO* info);
// The run-time error of a call that failed with `hr` (and `info` when the
// callee filled it): a number and the callee's description; the member's name
// when the callee gave none.
AutomationError ErrorOfCall(HRESULT hr, EXCEPINFO& info, std::string_view member);

// An outside automation object, called by name.
class DispatchObject : public virtual AutomationObject {
 public:
  explicit DispatchObject(IDispatch* dispatch);  // takes a reference of its own
  ~DispatchObject() override;
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  IDispatch* dispatch() const { return dispatch_; }
  // Calls a method or reads a property; arguments go by value.
  Variant Call(std::string_view member, std::initializer_list<Variant> args = {}) const;
  // The same with every argument by reference: `args` holds afterwards what
  // the callee left in them.
  Variant CallByRef(std::string_view member, std::span<Variant> args) const;
  void Put(std::string_view property, const Variant& value) const;

 private:
  DISPID idOf(std::string_view member) const;
  Variant invoke(std::string_view member, WORD flags, std::span<Variant> args, bool byRef) const;

  IDispatch* dispatch_;
  mutable std::unordered_map<std::string, DISPID> ids_;  // by upper-cased name
};

// A C++ object that answers calls by name, for export.
class Callable : public virtual AutomationObject {
 public:
  enum class Kind { Call, Put };  // Call: a method or a property read
  // Whether the object has a member of that name (compared ignoring case).
  virtual bool HasMember(std::string_view member) const = 0;
  // Runs the member with the arguments in call order. What it leaves in an
  // argument the caller passed by reference goes back to the caller; an
  // AutomationError reaches the caller as its number and description.
  virtual Variant Invoke(std::string_view member, Kind kind, std::span<Variant> args) = 0;
  // The member a call without a name runs (a script's `object(1)`); "" for none.
  virtual std::string DefaultMember() const { return {}; }
  // The values `For Each` walks, in order; false when the object is no collection.
  virtual bool Elements(std::vector<Variant>&) const { return false; }
};

// A new reference to the object's IDispatch: an outside object's own, or one
// that calls a Callable by name. Null for no object; error 13 for an object
// that is neither.
IDispatch* Export(const ObjectRef& object);

}  // namespace qxsim::com
