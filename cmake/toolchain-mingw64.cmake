# Cross build for 64-bit Windows with MinGW-w64 (posix threads, so std::thread works), tested
# under Wine. Used by the `windows-cross` preset; configure it with -DHALVI_GUI=OFF.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API level (GetSystemTimePreciseAsFileTime, process attribute lists).
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# Static runtime: the programs then run under Wine without libstdc++/winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The test programs run through Wine. The prefix lives in the build folder so that a build
# never touches the user's own Wine setup; scripts/test-windows boots it before the tests.
find_program(HALVI_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(HALVI_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix" WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml=" "${HALVI_WINE64}")
endif()

# Header-only host libraries (nlohmann-json, cpp-httplib for the tests' fake servers)
# for the target: only their own folders and files are put on the include path, never
# /usr/include itself, whose C headers are the host's.
set(_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_host_headers}/cmake")
foreach(_lib nlohmann httplib.h)
  if(EXISTS "/usr/include/${_lib}" AND NOT EXISTS "${_host_headers}/${_lib}")
    file(CREATE_LINK "/usr/include/${_lib}" "${_host_headers}/${_lib}" SYMBOLIC)
  endif()
endforeach()
if(EXISTS /usr/include/nlohmann/detail/abi_macros.hpp)
  file(STRINGS /usr/include/nlohmann/detail/abi_macros.hpp _v REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
  string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3" _v "${_v}")
  file(WRITE "${_host_headers}/cmake/nlohmann_jsonConfigVersion.cmake"
       "set(PACKAGE_VERSION ${_v})\n"
       "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
       "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
       "else()\n"
       "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
       "endif()\n")
  file(WRITE "${_host_headers}/cmake/nlohmann_jsonConfig.cmake"
       "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
       "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
       "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
       "    INTERFACE_INCLUDE_DIRECTORIES \"${_host_headers}\")\n"
       "endif()\n")
  set(nlohmann_json_DIR "${_host_headers}/cmake" CACHE PATH "nlohmann-json for the target" FORCE)
endif()
