# Cross-build for 32-bit Windows with MinGW-w64, tests run under Wine:
#   scripts/windows-setup.sh
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QXSIM_MINGW_TRIPLE i686-w64-mingw32)
set(QXSIM_WIN_BITS 32)
set(QXSIM_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Doubles computed in SSE2 registers, as on x86_64: x87's 80-bit registers
# round twice, and a value's last digit would differ from the 64-bit build's
# and Linux's. Every processor a 32-bit host of today runs on has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
