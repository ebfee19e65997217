# Installs the build BUILD_DIR into the staging directory STAGE as the
# image builder does: prefix /usr, DESTDIR=STAGE, on an empty directory.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<dir> -P stage.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE}
          ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()
