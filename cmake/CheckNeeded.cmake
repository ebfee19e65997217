# cmake -DLIB=<shared library> -DOBJDUMP=<objdump> -P CheckNeeded.cmake
# Fails unless the library's only dependency is the C library (the sanitizer
# runtimes of an instrumented build aside).
execute_process(COMMAND ${OBJDUMP} -p ${LIB} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIB} failed")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" lines "${dump}")
set(others "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "NEEDED +" "" lib "${line}")
  if(NOT lib MATCHES "^libc\\.so" AND NOT lib MATCHES "^lib(a|ub)san\\.so")
    list(APPEND others ${lib})
  endif()
endforeach()
if(others)
  message(FATAL_ERROR "${LIB} needs more than the C library: ${others}")
endif()
message(STATUS "${LIB} needs only the C library")
