# Makes the hidden functions and data that an object defines with global binding local. The weak
# ones stay as they are: COMDAT groups hold them (inline functions, templates), and a link that
# keeps another object's copy of a group would leave the object's references into a local
# symbol of its own copy dangling.
#   OBJECT the relocatable object  READELF  OBJCOPY  the tools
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
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OBJECT}.local ${OBJECT}
  COMMAND_ERROR_IS_FATAL ANY)
