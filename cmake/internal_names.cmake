# The weak names of the library's own inline functions, templates, vtables and type infos that a
# relocatable object defines hidden: all but the standard library's (its namespaces std and
# __gnu_cxx, its runtime's __cxxabiv1) and the public C++ header's (mpeg_audio), which a
# program's own objects hold too and must share: a group of theirs that the link keeps in place
# of the library's would leave renamed references into the discarded copy.
# The exception tables' references (DW.ref.<type info>) go with the type info they name. Sets
# <out> to a list of them.
#   table  readelf -sW's listing of the object
function(internal_weak_names table out)
  string(REPLACE "\n" ";" rows "${table}")
  set(internal "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(WEAK|UNIQUE) +HIDDEN +[0-9]+ +([^ ]+)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^DW\\.ref\\." "" mangled "${name}")
    # A special name (type info, vtable, guard, thread-local wrapper), a local entity's
    # enclosing function, a nested or const name, then the namespace (St) or one of the
    # standard abbreviations (Sa allocator, Ss string, Si istream, ...), or the public header's.
    if(mangled MATCHES "^_Z" AND NOT mangled MATCHES
        "^_Z(T[ISVTH]|GV|TW)?Z?N?[KVr]*(St|Sa|Sb|Ss|Si|So|Sd|9__gnu_cxx|10__cxxabiv1|10mpeg_audio)")
      list(APPEND internal "${name}")
    endif()
  endforeach()
  set(${out} "${internal}" PARENT_SCOPE)
endfunction()
