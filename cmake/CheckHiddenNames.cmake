# cmake -DLIB=<shared library> -DNM=<nm> -DHIDDEN=<regex> -P CheckHiddenNames.cmake
# Fails when the library exports a name (demangled) that matches HIDDEN:
# the pieces a library compiles in from a shared object library, or its own
# internals, must not reach its dynamic symbol table.
execute_process(COMMAND ${NM} -D -C --defined-only ${LIB} OUTPUT_VARIABLE dump
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${LIB} failed")
endif()
string(REGEX MATCHALL "[^\n]*(${HIDDEN})[^\n]*" found "${dump}")
if(found)
  message(FATAL_ERROR "${LIB} exports hidden names: ${found}")
endif()
message(STATUS "${LIB} exports none of ${HIDDEN}")
