# 64-bit Windows with Debian's MinGW-w64 cross compilers, posix thread model (std::thread and
# std::mutex need it). Libraries come only from the prefix that scripts/build-windows fills: its
# cache folder (VISTREL_WINDOWS_CACHE, /var/cache/vistrel/windows when unset) holds a link "deps"
# to the current build of them and the Wine prefix "wine" that runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(vistrel_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vistrel_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vistrel_host}-g++-posix)
set(CMAKE_RC_COMPILER ${vistrel_host}-windres)
set(CMAKE_AR ${vistrel_host}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${vistrel_host}-ranlib CACHE FILEPATH "")

if(DEFINED ENV{VISTREL_WINDOWS_CACHE} AND NOT "$ENV{VISTREL_WINDOWS_CACHE}" STREQUAL "")
  set(vistrel_windows_cache "$ENV{VISTREL_WINDOWS_CACHE}")
else()
  set(vistrel_windows_cache /var/cache/vistrel/windows)
endif()
# scripts/build-windows builds the libraries with this file too, into a prefix of its own.
if(DEFINED ENV{VISTREL_WINDOWS_DEPS} AND NOT "$ENV{VISTREL_WINDOWS_DEPS}" STREQUAL "")
  set(vistrel_windows_deps "$ENV{VISTREL_WINDOWS_DEPS}")
else()
  set(vistrel_windows_deps "${vistrel_windows_cache}/deps")
endif()
if(NOT EXISTS "${vistrel_windows_deps}")
  message(FATAL_ERROR "no Windows libraries in ${vistrel_windows_deps}: run scripts/build-windows")
endif()
# The link's target, so that a later run of the script that builds a new set leaves this build
# pointing at the set it was configured with.
file(REAL_PATH "${vistrel_windows_deps}" vistrel_windows_deps)

# Headers, libraries and CMake packages from the prefix and the compiler's own folder only; tools
# from the build machine. The build machine's /usr/include never reaches the cross compiler.
set(CMAKE_FIND_ROOT_PATH "${vistrel_windows_deps}" /usr/${vistrel_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: libz.dll.a and the like would tie the program to DLLs that no one ships.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_FIND_LIBRARY_PREFIXES lib "")
# Header-only libraries (Asio) sit in the prefix's include folder with no package file to name them.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${vistrel_windows_deps}/include")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${vistrel_windows_deps}/include")

# pkg-config sees the prefix's files only, with the libraries each one needs for a static link.
set(ENV{PKG_CONFIG_LIBDIR} "${vistrel_windows_deps}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# One .exe with the C++ runtime and winpthreads inside, so that nothing else has to be shipped.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# CTest and try_run start the programs under Wine, in the script's prefix, quietly and with no
# display (the tests are console programs).
find_program(vistrel_wine wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env "WINEPREFIX=${vistrel_windows_cache}/wine" WINEDEBUG=-all
  "${vistrel_wine}")
