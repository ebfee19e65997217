# Install rules of the deliverables, as the board's image builder takes them:
# it configures the board build (CMakePresets.json, preset "board"), builds it
# and runs `cmake --install` with DESTDIR naming the root file system it makes.
#
# The board's root file system has one library directory, /usr/lib (no
# multiarch subdirectory, whatever the build machine is), so the library
# directory is "lib" unless the configure names another.
set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib)")
include(GNUInstallDirs)

# Every target that an install rule names; the board build builds those and
# what they need, nothing else (lt_board_builds_only_installed).
set_property(GLOBAL PROPERTY LT_INSTALLED_TARGETS "")

# lt_install_library(<target> [HEADERS <files...>])
# A shared library of the system: its soname lib<name>.so.<major> with the
# real file lib<name>.so.<version> and the link-time name lib<name>.so in the
# library directory, and its public headers (relative to the calling
# CMakeLists.txt) in the include directory.
function(lt_install_library target)
  cmake_parse_arguments(I "" "" "HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(I_HEADERS)
    install(FILES ${I_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY LT_INSTALLED_TARGETS ${target})
endfunction()

# lt_install_program(<target> [DESTINATION <dir>])
# A program of the system, in the program directory or, where other programs
# start it by a fixed path, in that path's directory (an absolute one stays
# absolute under DESTDIR).
function(lt_install_program target)
  cmake_parse_arguments(I "" "DESTINATION" "" ${ARGN})
  if(NOT I_DESTINATION)
    set(I_DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${I_DESTINATION})
  set_property(GLOBAL APPEND PROPERTY LT_INSTALLED_TARGETS ${target})
endfunction()

# In the board build only the installed targets (and what they link) are
# part of `all`: the tests, their fixtures and the probes stay out, so the
# image is built without the test framework and the stand-ins.
function(lt_board_builds_only_installed)
  get_property(installed GLOBAL PROPERTY LT_INSTALLED_TARGETS)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT target IN_LIST installed AND NOT type STREQUAL "INTERFACE_LIBRARY")
        set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
      endif()
    endforeach()
  endwhile()
endfunction()
