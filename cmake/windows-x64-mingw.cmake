# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread).
# OMBRIX_WINDOWS_PREFIX names the folder the Windows builds of the dependencies went to
# (scripts/build-windows.sh makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBRIX_WINDOWS_PREFIX)
if(OMBRIX_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${OMBRIX_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${OMBRIX_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run here (test discovery) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
