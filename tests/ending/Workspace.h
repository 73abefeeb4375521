#pragma once
// What the tests of real runs share: a folder of one test's own and a large
// generated recording.
#include "ending/Child.h"
#include "support/TraceGenerator.h"

namespace qxsim::ending {

inline constexpr const char* kOldOutput = "the output of an earlier run\n";

// A folder of one test's own: its inputs, its output and the TEMP of the
// child (inside it, so a staged trace is a link, never a copy).
class Workspace {
 public:
  Workspace() {
    std::string tmpl = (fs::temp_directory_path() / "qxending-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    fs::create_directory(temp());
    fs::create_directory(outputs());
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string temp() const { return root_ + "/temp"; }
  std::string outputs() const { return root_ + "/out"; }
  std::string file(const std::string& name) const { return root_ + "/" + name; }
  std::string write(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  std::string root_;
};

// A generated recording of `elements` calls over 2,000 objects (about 145
// bytes a call), made once for the program.
inline std::string generatedTrace(size_t elements) {
  tracegen::Options o;
  o.elements = elements;
  o.objects = 2000;
  return tracegen::Generate(o).text;
}

// The sanitizers slow every run (and the generator) about tenfold: the same
// time under way takes a tenth of the input there.
#ifdef __SANITIZE_ADDRESS__
inline constexpr size_t kInputScale = 10;
#else
inline constexpr size_t kInputScale = 1;
#endif

// Large enough (43 MB, or a tenth of it under the sanitizers) that a run is
// still under way well after it has staged its files.
inline const std::string& bigTrace() {
  static const std::string text = generatedTrace(300000 / kInputScale);
  return text;
}

}  // namespace qxsim::ending
