# The board build's configure (preset "board") in a work directory WORK:
# with a prefix that lacks one outside library it stops with a message
# naming that library; with a prefix that holds them all it configures,
# and the board's own telecom and ID-ROM access layers build and install.
#   cmake -DSOURCE_DIR=<tree> -DWORK=<dir> -P board_configure.cmake
set(libraries devctl cxslib cxllib cxfablib)

function(configure prefix result output)
  file(REMOVE_RECURSE ${WORK}/build)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset board -S ${SOURCE_DIR} -B ${WORK}/build
            -DLT_OUTSIDE_PREFIX=${prefix}
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

# A prefix of the board's libraries: only their names matter to the configure.
function(make_prefix prefix)
  file(REMOVE_RECURSE ${prefix})
  foreach(lib IN LISTS ARGN)
    file(WRITE ${prefix}/lib/lib${lib}.so "")
  endforeach()
endfunction()

foreach(lacking IN LISTS libraries)
  set(others ${libraries})
  list(REMOVE_ITEM others ${lacking})
  make_prefix(${WORK}/prefix-${lacking} ${others})
  configure(${WORK}/prefix-${lacking} status out)
  if(status EQUAL 0)
    message(FATAL_ERROR "The board configure took a prefix without ${lacking}:\n${out}")
  endif()
  if(NOT out MATCHES "Outside library not found in" OR NOT out MATCHES "[ \n]${lacking}[ \n]+\\(lib<name>\\.so\\)")
    message(FATAL_ERROR "The board configure without ${lacking} does not name it:\n${out}")
  endif()
endforeach()

configure(${WORK}/no-such-prefix status out)
if(status EQUAL 0 OR NOT out MATCHES "LT_OUTSIDE_PREFIX must name")
  message(FATAL_ERROR "The board configure took a prefix that does not exist:\n${out}")
endif()

make_prefix(${WORK}/prefix ${libraries})
configure(${WORK}/prefix status out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The board configure failed with every outside library:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target telecomio tagmemio
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The board's access layers do not build:\n${out}")
endif()
foreach(layer telecomio tagmemio)
  file(READ ${WORK}/build/lib/${layer}/cmake_install.cmake rules)
  if(NOT rules MATCHES "lib${layer}\\.so")
    message(FATAL_ERROR "The board build does not install ${layer}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
