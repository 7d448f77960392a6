# Building for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, for std::thread), the tests run under wine:
#   cmake -B build-windows --toolchain cmake/mingw.cmake
# The preset windows does this. Executables are linked statically, so that
# wine needs none of mingw's DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
endif()
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(MINGW_WINE wine REQUIRED)
# wine says nothing of its own on the tests' standard error, and keeps its
# Windows (made at the first start, in under a minute) in the build folder
# unless WINEPREFIX names another.
if(DEFINED ENV{WINEPREFIX})
  set(mingw_wine_prefix $ENV{WINEPREFIX})
else()
  set(mingw_wine_prefix ${CMAKE_BINARY_DIR}/wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND};-E;env;WINEDEBUG=-all;WINEPREFIX=${mingw_wine_prefix};${MINGW_WINE})
