# Hides the library's internals from the program a relocatable object is linked into. The hidden
# functions and data it defines with global binding become local. The weak ones cannot: COMDAT
# groups hold them (inline functions, templates), and a link that keeps another object's copy of
# a group would leave the object's references into a local symbol of its own copy dangling. Those
# of the library's own (internal_names.cmake) are renamed under the prefix mpa_internal., group
# and all, so that no program's class of the same name shares a copy; the standard library's stay
# as they are, to be shared.
#   OBJECT the relocatable object  READELF  OBJCOPY  the tools
include(${CMAKE_CURRENT_LIST_DIR}/internal_names.cmake)
execute_process(COMMAND ${READELF} -sW ${OBJECT} OUTPUT_VARIABLE table
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" rows "${table}")
set(names "")
foreach(row IN LISTS rows)
  if(row MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +GLOBAL +HIDDEN +([0-9]+|COM|ABS) +([^ ]+)$")
    string(APPEND names "${CMAKE_MATCH_2}\n")
  endif()
endforeach()
file(WRITE ${OBJECT}.local "${names}")
internal_weak_names("${table}" weak)
set(renames "")
foreach(name IN LISTS weak)
  string(APPEND renames "${name} mpa_internal.${name}\n")
endforeach()
file(WRITE ${OBJECT}.renamed "${renames}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OBJECT}.local
  --redefine-syms=${OBJECT}.renamed ${OBJECT}
  COMMAND_ERROR_IS_FATAL ANY)
