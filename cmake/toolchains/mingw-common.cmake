# What both MinGW-w64 targets share; the file of each target sets the triple,
# its word size and the Wine that runs it, then includes this one.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: the win32 one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${QXSIM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QXSIM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QXSIM_MINGW_TRIPLE}-windres)

# pugixml, GoogleTest and the header-only libraries, as scripts/windows-setup.sh
# places them; only there and in the compiler's own folder are libraries and
# packages looked for, never among Linux's.
get_filename_component(QXSIM_WIN_ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
set(QXSIM_WIN_DEPS ${QXSIM_WIN_ROOT}/build-win${QXSIM_WIN_BITS}/deps)
set(CMAKE_FIND_ROOT_PATH ${QXSIM_WIN_DEPS} /usr/${QXSIM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in, so that a program runs under
# Wine (or on a host) with no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# What the build or ctest runs goes through Wine, in a prefix of the target's
# own; no Mono or Gecko (nothing needs them, and their installer would ask for
# the network). Debian keeps wine64 out of PATH, in /usr/lib/wine.
find_program(QXSIM_WINE_PROGRAM ${QXSIM_WINE} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT QXSIM_WINE_PROGRAM)
  find_program(QXSIM_WINE_PROGRAM ${QXSIM_WINE} REQUIRED)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${QXSIM_WIN_ROOT}/build-win${QXSIM_WIN_BITS}/wine WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${QXSIM_WINE_PROGRAM})
# Tests are listed when ctest runs, not after each build: a build never
# starts Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
