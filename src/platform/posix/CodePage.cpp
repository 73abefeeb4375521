/*
 * Converts text in a named code page to UTF-8 through iconv. open picks the descriptor and run
 * then uses it without checking, so run needs an open that returned true. thisThread gives each
 * thread its own converter, so the descriptor and its shift state need no lock there.
 */
#include "platform/CodePageConverter.h"

#include <errno.h>
#include <iconv.h>

#include <string>

namespace qxsim::codepage {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr const char* kLogCodePage = "WINDOWS-1252";

}  // namespace

struct Converter::State {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::string name;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  void close() {
    if (ok()) ::iconv_close(cd);
    cd = reinterpret_cast<iconv_t>(-1);
  }
};

Converter& Converter::thisThread() {
  thread_local Converter converter;
  return converter;
}

Converter::~Converter() {
  if (state_) state_->close();
  delete state_;
}

bool Converter::open(std::string_view name, std::string& resolved) {
  resolved = name.empty() ? std::string(kLogCodePage) : std::string(name);
  if (!state_) state_ = new State;
  State& s = *state_;
  // The same name as last time keeps its descriptor; the reset clears shift state left by the
  // previous text.
  if (s.ok() && resolved == s.name) {
    ::iconv(s.cd, nullptr, nullptr, nullptr, nullptr);
    return true;
  }
  s.close();
  s.cd = ::iconv_open("UTF-8", resolved.c_str());
  s.name = s.ok() ? resolved : std::string();
  return s.ok();
}

size_t Converter::run(const char* src, size_t left, std::string& out, size_t& undecodable,
                      bool cutShort) {
  const iconv_t cd = state_->cd;
  const size_t size = left;
  char* in = const_cast<char*>(src);
  char buf[1 << 14];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = ::iconv(cd, &in, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    // A full buffer is no input error: in and left already stand past what was converted, so the
    // loop goes on.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A sequence cut off at the end stays unconsumed: of 10 bytes with the last one incomplete,
    // run returns 9.
    if (errno == EINVAL && cutShort) break;
    out += kReplacement;
    ++undecodable;
    ++in;
    --left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buf;
  size_t room = sizeof buf;
  if (left == 0) {
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
  }
  return size - left;
}

}  // namespace qxsim::codepage
