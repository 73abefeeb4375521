#include "qxsimread/StandardOutput.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace qxsim::tool {

bool writeStandardOutput(std::string_view text, std::ostream& out, std::ostream& err) {
  // The stream keeps no reason of its own; the write(2) under it that
  // failed leaves one in errno, read before anything else can change it.
  errno = 0;
  out << text;
  out.flush();
  if (out) return true;
  const int error = errno;
  err << "qxsimread: cannot write the standard output";
  if (error != 0) err << ": " << std::strerror(error);
  err << '\n';
  return false;
}

}  // namespace qxsim::tool
