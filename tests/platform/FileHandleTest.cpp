// The handle the platform gives for an open file owns it: closed exactly once,
// by whichever handle holds it last, and never by one it was moved out of.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/RegularFiles.h"

namespace qxsim {
namespace {

bool isOpen(FileHandle::Native native) {
#ifdef _WIN32
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(native), &flags) != 0;
#else
  return ::fcntl(static_cast<int>(native), F_GETFD) != -1;
#endif
}

void closeNative(FileHandle::Native native) {
#ifdef _WIN32
  ::CloseHandle(reinterpret_cast<HANDLE>(native));
#else
  ::close(static_cast<int>(native));
#endif
}

TEST(FileHandle, AnOpenedFileIsClosedOnceByItsLastOwner) {
  std::random_device random;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("qxhandle-" + std::to_string(random()));
  std::filesystem::create_directories(root);
  const std::string path = (root / "a.xml").string();
  std::ofstream(path) << "<trace/>";

  FileHandle first = openRegularFile(path);
  ASSERT_TRUE(first.valid());
  const FileHandle::Native native = first.native();

  FileHandle second = std::move(first);
  EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_EQ(second.native(), native);
  EXPECT_TRUE(isOpen(native));

  // Assigning over a handle closes what it held; the moved-from one closes nothing.
  FileHandle third = openRegularFile(path);
  const FileHandle::Native other = third.native();
  third = std::move(second);
  EXPECT_FALSE(isOpen(other));
  EXPECT_TRUE(isOpen(native));
  { FileHandle gone = std::move(third); }
  EXPECT_FALSE(isOpen(native));

  // Released, the file stays open for the one that took it.
  FileHandle kept = openRegularFile(path);
  const FileHandle::Native taken = kept.release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(isOpen(taken));
  closeNative(taken);

  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qxsim
