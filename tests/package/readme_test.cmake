# The README's programs are the tested ones, word for word.
#   README  the README    PROGRAMS  the files whose text it must hold, between commas
file(READ ${README} readme)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
foreach(program IN LISTS PROGRAMS)
  file(READ ${program} text)
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the README does not hold ${program} as it is")
  endif()
endforeach()
