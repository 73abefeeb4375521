#pragma once
// Text across the automation boundary: the component's UTF-8 and the BSTR
// (UTF-16, length-prefixed, embedded NULs allowed) every automation call
// carries. Only the bridge includes this header.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

namespace qxsim::com {

// A new BSTR holding the text; the caller owns it (SysFreeString). Bytes that
// are no UTF-8 become U+FFFD. Error 7 (out of memory) when none can be made.
BSTR ToBstr(std::string_view utf8);
// The BSTR's whole length as UTF-8, embedded NULs included; "" for a null BSTR.
std::string FromBstr(BSTR text);
// The same for a wide text of a given length (names of members, paths).
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Owns one BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : b_(ToBstr(utf8)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR release() {
    BSTR b = b_;
    b_ = nullptr;
    return b;
  }

 private:
  BSTR b_ = nullptr;
};

}  // namespace qxsim::com
