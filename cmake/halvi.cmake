# Project helpers: the generated settings header, embedding files as byte arrays, and the
# common target setup every library uses.

set(HALVI_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")

function(halvi_generate_settings)
  # The panel address and credential service follow from the origin and domain unless given.
  set(HALVI_PANEL_ADDRESS "${HALVI_WEB_ORIGIN}/app/pellor?standalone=1&sv=1.0.0.9" CACHE STRING "the panel's built-in address")
  string(REPLACE "." ";" _labels "${HALVI_PLATFORM_DOMAIN}")
  list(REVERSE _labels)
  list(JOIN _labels "." _reversed)
  set(HALVI_CREDENTIAL_SERVICE "${_reversed}.desktop.signin" CACHE STRING "the credential-store service name")
  configure_file("${CMAKE_SOURCE_DIR}/config/build_settings.hpp.in"
                 "${HALVI_GENERATED_DIR}/halvi/build_settings.hpp" @ONLY)
endfunction()

# halvi_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const std::string_view <symbol>;   (in namespace halvi::embedded)
# declared in the generated header "embedded/<symbol>.hpp".
function(halvi_embed target symbol file)
  set(_out_cpp "${HALVI_GENERATED_DIR}/embedded/${symbol}.cpp")
  set(_out_hpp "${HALVI_GENERATED_DIR}/embedded/${symbol}.hpp")
  add_custom_command(
    OUTPUT "${_out_cpp}" "${_out_hpp}"
    COMMAND "${CMAKE_COMMAND}" -DIN=${file} -DSYMBOL=${symbol} -DOUT_CPP=${_out_cpp} -DOUT_HPP=${_out_hpp}
            ${ARGN} -P "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE "${_out_cpp}" "${_out_hpp}")
  target_include_directories(${target} PUBLIC "${HALVI_GENERATED_DIR}")
endfunction()

function(halvi_library target)
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/shared-signin/src" "${HALVI_GENERATED_DIR}")
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
endfunction()

# add_library(STATIC) that tolerates a folder with no sources yet.
function(halvi_add_library target)
  set(_sources ${ARGN})
  if(NOT _sources)
    set(_empty "${HALVI_GENERATED_DIR}/empty/${target}.cpp")
    file(WRITE "${_empty}" "// ${target} has no sources yet\n")
    set(_sources "${_empty}")
  endif()
  add_library(${target} STATIC ${_sources})
  halvi_library(${target})
endfunction()
