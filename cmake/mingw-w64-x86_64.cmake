# Cross-building for 64-bit Windows with Debian's mingw-w64 (packages g++-mingw-w64-x86-64-posix
# and binutils-mingw-w64-x86-64). The -posix compilers are named on purpose: the win32-thread
# variant has no std::thread, std::jthread or std::mutex.
#
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
#
# scripts/build-windows does this, and first puts what the build finds for Windows (GoogleTest
# built for mingw, the header-only CLI11 and nlohmann-json) under TESSALINE_WINDOWS_DEPS.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
# -O2 rather than -O3 for Release: GCC 12 warns falsely (-Wrestrict) inside std::string at -O3,
# and warnings are errors here.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")

# Libraries, headers and CMake packages come from the mingw-w64 tree and the staged dependencies,
# never from the build machine's /usr: a host header on the include path would shadow the C
# runtime's own. Programs (ccache, wine) are the build machine's.
set(TESSALINE_WINDOWS_DEPS "" CACHE PATH "Prefix with the dependencies staged for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSALINE_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(TESSALINE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TESSALINE_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
