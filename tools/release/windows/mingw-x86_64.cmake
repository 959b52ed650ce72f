# Cross-builds the show for 64-bit Windows with Debian's MinGW-w64 compilers
# against the libraries that tools/release/build-deps.sh built into the
# folder INTRO_WINDOWS_DEPS. The win32 thread model: nothing in the show
# needs POSIX threads, so no winpthread DLL comes along.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT INTRO_WINDOWS_DEPS)
  message(FATAL_ERROR "set INTRO_WINDOWS_DEPS to the folder that tools/release/build-deps.sh windows printed")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INTRO_WINDOWS_DEPS)

# Headers, libraries and pkg-config files of Windows only: MinGW-w64's and
# ours, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${INTRO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${INTRO_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The compiler's own runtime goes into the executable: no DLL to ship for it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
