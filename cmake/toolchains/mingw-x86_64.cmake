# Cross-build for 64-bit Windows with MinGW-w64, tests run under Wine:
#   scripts/windows-setup.sh
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QXSIM_MINGW_TRIPLE x86_64-w64-mingw32)
set(QXSIM_WIN_BITS 64)
set(QXSIM_WINE wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
