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
                 "${HALVI_GENERATED_DIR}/settings/halvi/build_settings.hpp" @ONLY)
  # Only what links this target sees the settings (the shell and its tests).
  add_library(halvi_build_settings INTERFACE)
  target_include_directories(halvi_build_settings INTERFACE "${HALVI_GENERATED_DIR}/settings")
endfunction()

# halvi_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const std::string_view <symbol>;   (in namespace halvi::embedded)
# declared in the generated header "embedded/<symbol>.hpp", which only <target> sees.
function(halvi_embed target symbol file)
  set(_dir "${HALVI_GENERATED_DIR}/embedded/${target}")
  set(_out_cpp "${_dir}/embedded/${symbol}.cpp")
  set(_out_hpp "${_dir}/embedded/${symbol}.hpp")
  add_custom_command(
    OUTPUT "${_out_cpp}" "${_out_hpp}"
    COMMAND "${CMAKE_COMMAND}" -DIN=${file} -DSYMBOL=${symbol} -DOUT_CPP=${_out_cpp} -DOUT_HPP=${_out_hpp}
            ${ARGN} -P "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE "${_out_cpp}" "${_out_hpp}")
  target_include_directories(${target} PRIVATE "${_dir}")
endfunction()

function(halvi_library target)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
endfunction()

# halvi_include_root(<target> <prefix> <folder> [FLAT]): <target>'s headers, included as
# "<prefix>/name.hpp", from an include root of the target's own (build/include/<target>, links
# to the sources). A target thus sees the headers of what it links and nothing else. FLAT
# takes the folder's own headers only, for a folder whose subfolders are other targets.
function(halvi_include_root target prefix folder)
  cmake_parse_arguments(_arg "FLAT" "" "" ${ARGN})
  set(_root "${CMAKE_BINARY_DIR}/include/${target}")
  if(_arg_FLAT)
    file(MAKE_DIRECTORY "${_root}/${prefix}")
    file(GLOB _headers CONFIGURE_DEPENDS "${folder}/*.hpp")
    foreach(_header ${_headers})
      get_filename_component(_name "${_header}" NAME)
      file(CREATE_LINK "${_header}" "${_root}/${prefix}/${_name}" SYMBOLIC)
    endforeach()
  else()
    get_filename_component(_parent "${_root}/${prefix}" DIRECTORY)
    file(MAKE_DIRECTORY "${_parent}")
    file(CREATE_LINK "${folder}" "${_root}/${prefix}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${_root}")
  # For the layer check (cmake/layers.cmake): which headers and sources are this target's.
  set_property(GLOBAL APPEND PROPERTY HALVI_INCLUDE_ROOTS "${target}|${prefix}|${folder}|${_arg_FLAT}")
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
