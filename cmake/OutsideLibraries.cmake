# The outside libraries of the board: the device API devctl, the line-test
# library editions cxslib and cxllib and the manufacturing-test library
# cxfablib. The host and emulator builds link the stand-ins of platform/;
# the board build (LT_BOARD=ON) links the board's own, found at configure
# time as lib<name>.so in the lib directory of LT_OUTSIDE_PREFIX, and builds
# nothing of platform/. A configure that misses one stops and names it.
set(LT_OUTSIDE_LIBRARIES devctl cxslib cxllib cxfablib)

macro(lt_import_outside_libraries)
  if(LT_BOARD)
    set(LT_OUTSIDE_PREFIX "" CACHE PATH
        "Prefix of the board's outside libraries (their files in <prefix>/lib)")
    if(NOT LT_OUTSIDE_PREFIX OR NOT IS_DIRECTORY "${LT_OUTSIDE_PREFIX}/lib")
      message(FATAL_ERROR
        "The board build links the board's outside libraries "
        "(${LT_OUTSIDE_LIBRARIES}): LT_OUTSIDE_PREFIX must name the directory whose lib/ "
        "holds them (now \"${LT_OUTSIDE_PREFIX}\")")
    endif()
    set(lt_missing "")
    foreach(lib IN LISTS LT_OUTSIDE_LIBRARIES)
      # Looked up afresh on every configure, so that a changed prefix is seen.
      unset(lt_found)
      find_library(lt_found NAMES ${lib} PATHS ${LT_OUTSIDE_PREFIX}/lib
                   NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
      if(NOT lt_found)
        list(APPEND lt_missing ${lib})
        continue()
      endif()
      add_library(${lib} SHARED IMPORTED GLOBAL)
      set_target_properties(${lib} PROPERTIES
        IMPORTED_LOCATION ${lt_found}
        INTERFACE_LINK_LIBRARIES linetest_headers)
    endforeach()
    if(lt_missing)
      list(JOIN lt_missing ", " lt_missing)
      message(FATAL_ERROR "Outside library not found in ${LT_OUTSIDE_PREFIX}/lib: "
                          "${lt_missing} (lib<name>.so)")
    endif()
  endif()
endmacro()
