# Helpers shared by every CMakeLists.txt of the tree.

# Adds each listed directory that has a CMakeLists.txt, so that the tree can
# grow one deliverable at a time. The board build (LT_BOARD=ON) takes
# nothing of platform/: the board has its own outside components; nor the
# kernel modules, which the image builder's kernel build makes from
# kernel/Kbuild (here they build only against the stand-in kernel layer).
function(lt_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(LT_BOARD AND dir MATCHES "^(platform/|kernel$)")
      continue()
    endif()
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

# lt_add_gtest(NAME <name> SOURCES <files...> [LIBS <targets...>] [SHARDS <n>]
#              [EMULATED_FILTER <gtest filter>])
# A GoogleTest executable registered with ctest. Under a cross build ctest
# runs it through CMAKE_CROSSCOMPILING_EMULATOR (qemu-arm). With SHARDS n the
# executable is registered n times (<name>.0 ... <name>.n-1), each running
# its share of the test cases, so ctest runs the shares side by side: for the
# long table-driven program tests, whose rows are test cases of their own.
#
# LT_TEST_COMPILE_OPTIONS (a cache list, empty by default) is added to the
# test's own sources only: the ARM build compiles them with less
# optimisation than the code under test, which keeps the board's flags.
# The shares of a sharded test are the longest runs, so ctest starts them
# first (COST). EMULATED_FILTER: under the emulator the test runs only the
# cases the filter names, for a table whose other rows prove only what the
# host run of the same source already proves (the caller says why).
set(LT_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of the tests' own sources")
function(lt_add_gtest)
  cmake_parse_arguments(T "" "NAME;SHARDS;EMULATED_FILTER" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock gtest_main)
  target_compile_options(${T_NAME} PRIVATE ${LT_TEST_COMPILE_OPTIONS})
  set(args "")
  if(CMAKE_CROSSCOMPILING_EMULATOR AND T_EMULATED_FILTER)
    set(args --gtest_filter=${T_EMULATED_FILTER})
  endif()
  if(NOT T_SHARDS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${args})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 300)
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${T_NAME}.${i} COMMAND ${T_NAME} ${args})
    set_tests_properties(${T_NAME}.${i} PROPERTIES TIMEOUT 300 COST 1000
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# The fuzz build's frame: the target `fuzzers` that builds every fuzz target,
# and the list of the targets that cmake/run-fuzzers.sh runs.
macro(lt_setup_fuzzers)
  if(LT_FUZZ)
    add_custom_target(fuzzers)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.list "")
  endif()
endmacro()

# lt_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] CORPUS <dir> [DICT <file>])
# A libFuzzer target beside the code it exercises, built only in the fuzz
# build (LT_FUZZ=ON) and a no-op elsewhere. The sources define
# LLVMFuzzerTestOneInput; CORPUS is the directory of seed inputs kept in the
# tree and DICT the dictionary of the reader's keywords, both relative to the
# calling CMakeLists.txt. The executable lands in <build>/fuzzers/ and joins
# <build>/fuzzers.list (name, executable, corpus, dictionary, one per line,
# tab-separated), from which `make fuzz` runs every target.
function(lt_add_fuzzer name)
  if(NOT LT_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES OR NOT F_CORPUS)
    message(FATAL_ERROR "lt_add_fuzzer(${name}): SOURCES and CORPUS are needed")
  endif()
  get_filename_component(corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "lt_add_fuzzer(${name}): no corpus directory ${corpus}")
  endif()
  set(dict "")
  if(F_DICT)
    get_filename_component(dict ${F_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${dict})
      message(FATAL_ERROR "lt_add_fuzzer(${name}): no dictionary ${dict}")
    endif()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} fuzz_support)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(fuzzers ${name})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.list
       "${name}\t${CMAKE_BINARY_DIR}/fuzzers/${name}\t${corpus}\t${dict}\n")
endfunction()
