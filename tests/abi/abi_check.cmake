# Holds the library's ABI to the committed listing: the soname, the exported symbols and the
# C API's layout (abi_layout.c). A line of the listing that is gone or changed is a change that
# breaks programs built before, which needs a new soname (MPA_VERSION_MAJOR); a new line is an
# addition (MPA_VERSION_MINOR), to be added to the listing. The static library's object defines
# no global name but the C API's, and no weak one a program's own class could share but the
# standard library's.
#   LIBRARY  STATIC  the shared and the static library   LAYOUT  the layout program
#   LISTING  the committed listing   CURRENT  where to write the listing as it now is   READELF
execute_process(COMMAND ${READELF} -dW ${LIBRARY} OUTPUT_VARIABLE dynamic
  COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "Library soname: \\[([^]]+)\\]" found "${dynamic}")
set(current "soname ${CMAKE_MATCH_1}")
execute_process(COMMAND ${READELF} --dyn-syms -W ${LIBRARY} OUTPUT_VARIABLE table
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" rows "${table}")
set(symbols "")
foreach(row IN LISTS rows)
  if(row MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK) +DEFAULT +([0-9]+|ABS) +([^ ]+)$")
    list(APPEND symbols "symbol ${CMAKE_MATCH_3}")
  endif()
endforeach()
list(SORT symbols)
list(APPEND current ${symbols})
execute_process(COMMAND ${LAYOUT} OUTPUT_VARIABLE layout COMMAND_ERROR_IS_FATAL ANY)
string(STRIP "${layout}" layout)
string(REPLACE "\n" ";" layout "${layout}")
list(APPEND current ${layout})
string(REPLACE ";" "\n" text "${current}")
file(WRITE ${CURRENT} "${text}\n")

file(STRINGS ${LISTING} listed REGEX "^[^#]")
list(GET listed 0 listed_soname)
list(GET current 0 soname)
if(NOT listed_soname STREQUAL soname)
  message(FATAL_ERROR "the library's ${soname} is not the listing's ${listed_soname}: after "
    "raising MPA_VERSION_MAJOR, write ${LISTING} anew from ${CURRENT}")
endif()
set(gone ${listed})
list(REMOVE_ITEM gone ${current})
if(gone)
  string(REPLACE ";" "\n  " gone "${gone}")
  message(FATAL_ERROR "the ABI changed under the same soname: programs built before may break. "
    "Keep these, or raise MPA_VERSION_MAJOR and write ${LISTING} anew from ${CURRENT}:\n  ${gone}")
endif()
set(added ${current})
list(REMOVE_ITEM added ${listed})
if(added)
  string(REPLACE ";" "\n  " added "${added}")
  message(FATAL_ERROR "the ABI grew: add these to ${LISTING} (and raise MPA_VERSION_MINOR):\n"
    "  ${added}")
endif()

execute_process(COMMAND ${READELF} -sW ${STATIC} OUTPUT_VARIABLE table
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" rows "${table}")
foreach(row IN LISTS rows)
  if(row MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +GLOBAL +[A-Z]+ +[0-9]+ +([^ ]+)$")
    if(NOT CMAKE_MATCH_1 MATCHES "^mpa_")
      message(FATAL_ERROR "the static library defines ${CMAKE_MATCH_1} for the program")
    endif()
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/internal_names.cmake)
internal_weak_names("${table}" shared)
if(shared)
  list(GET shared 0 first)
  list(LENGTH shared count)
  message(FATAL_ERROR "the static library shares ${count} weak names of its own with the "
    "program, ${first} among them")
endif()
