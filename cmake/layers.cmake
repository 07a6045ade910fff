# The layers, bottom up, checked by the test "layers" (cmake/check_layers.cmake). A library
# may use (link, include) only libraries on floors below its own; libraries on one floor do not
# use each other. The GUI libraries (the window back end and what joins the shell to it) are
# used by nothing that must build without a window.
set(HALVI_FLOORS
  "halvi_text"                              # ground: no GUI, framework or platform
  "halvi_platform,halvi_url"                # operating-system services; the address parser
  "shared_signin,halvi_framework"           # the sign-in library; the framework's core
  "halvi_framework_gtk"                     # the framework's window back end
  "halvi_context"                           # the shell's context, below its command groups
  "halvi_signin,halvi_orvim,halvi_remote"   # the shell's command groups
  "halvi_shell"                             # the shell's rules
  "halvi_shell_program")                    # the shell joined to the window back end
set(HALVI_GUI_LIBRARIES halvi_framework_gtk halvi_shell_program)
# Uses that the floors forbid and that are still there, each with what removes it.
set(HALVI_LAYER_EXCEPTIONS "")

# Writes what the check needs: every library's floor, sources and direct links. Call it once
# all targets exist.
function(halvi_write_layers file)
  set(_out "set(HALVI_FLOORS \"${HALVI_FLOORS}\")\n")
  string(APPEND _out "set(HALVI_GUI_LIBRARIES \"${HALVI_GUI_LIBRARIES}\")\n")
  string(APPEND _out "set(HALVI_LAYER_EXCEPTIONS \"${HALVI_LAYER_EXCEPTIONS}\")\n")
  get_property(_roots GLOBAL PROPERTY HALVI_INCLUDE_ROOTS)
  string(APPEND _out "set(HALVI_ROOTS \"${_roots}\")\n")
  foreach(_floor ${HALVI_FLOORS})
    string(REPLACE "," ";" _members "${_floor}")
    foreach(_target ${_members})
      if(TARGET ${_target})
        get_target_property(_links ${_target} LINK_LIBRARIES)
        if(NOT _links)
          set(_links "")
        endif()
        string(APPEND _out "set(HALVI_LINKS_${_target} \"${_links}\")\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE "${file}" "${_out}")
endfunction()
