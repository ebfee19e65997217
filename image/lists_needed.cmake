# cmake -DPROGRAM=<file> -DOBJDUMP=<objdump> -DNEEDS=<lib;lib...> -P lists_needed.cmake
# Fails unless the program's dependency list (its NEEDED entries, as the
# board's dynamic linker reads them) names every library of NEEDS (file
# names, sonames for the system's own).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" lines "${dump}")
list(TRANSFORM lines REPLACE "NEEDED +" "")
set(missing "")
foreach(lib IN LISTS NEEDS)
  if(NOT lib IN_LIST lines)
    list(APPEND missing ${lib})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${PROGRAM} does not list ${missing} (it lists ${lines})")
endif()
