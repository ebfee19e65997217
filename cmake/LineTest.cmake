# Helpers shared by every CMakeLists.txt of the tree.

# Adds each listed directory that has a CMakeLists.txt, so that the tree can
# grow one deliverable at a time.
function(lt_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# GoogleTest is built from Debian's sources for whichever target is being
# built, so the host and the ARM build test with the same framework.
macro(lt_setup_googletest)
  set(GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()

# lt_add_gtest(NAME <name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest executable registered with ctest. Under a cross build ctest
# runs it through CMAKE_CROSSCOMPILING_EMULATOR (qemu-arm).
function(lt_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300)
endfunction()
