#pragma once
// Run-time errors in the style of automation errors: a number and a
// description. Every failure the component can raise is one of these, so a
// caller that "catches every run-time error" catches AutomationError.
#include <stdexcept>
#include <string>

namespace qxsim {

namespace err {
inline constexpr int kOverflow = 6;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kFileNotFound = 53;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kObjectNotSet = 91;
inline constexpr int kInvalidProcedureCall = 5;
inline constexpr int kCannotCreateObject = 429;
inline constexpr int kDuplicateKey = 457;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kServerError = 440;  // automation error raised by a server
}  // namespace err

class AutomationError : public std::runtime_error {
 public:
  AutomationError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const noexcept { return number_; }
  std::string description() const { return what(); }

 private:
  int number_;
};

// "Object variable not set": the error of any call made on no object.
[[noreturn]] inline void throwObjectNotSet(const std::string& call) {
  throw AutomationError(err::kObjectNotSet,
                        "Object variable or With block variable not set (" + call + ")");
}

// Dereferences a reference that may be none, raising error 91 instead of
// undefined behaviour.
template <class Ptr>
auto& deref(const Ptr& p, const char* call) {
  if (!p) throwObjectNotSet(call);
  return *p;
}

}  // namespace qxsim
