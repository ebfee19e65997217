# Compares the staged tree STAGE with the golden list GOLDEN: every file and
# symbolic link (with its target) below the staging directory, one a line,
# sorted; lines of the golden list starting with '#' and empty lines are
# comments. Then checks that the device table names the ID-ROM nodes that
# the module-ID access layer opens (HEADER's TAGMEM_NODE_ names), on the
# ID-ROM driver's major.
#   cmake -DSTAGE=<dir> -DGOLDEN=<file> -DHEADER=<midinfo.h> -P installed_tree.cmake
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE ${STAGE} ${STAGE}/*)
set(tree "")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK ${STAGE}/${entry})
    file(READ_SYMLINK ${STAGE}/${entry} target)
    list(APPEND tree "${entry} -> ${target}")
  else()
    list(APPEND tree "${entry}")
  endif()
endforeach()
list(SORT tree)

file(STRINGS ${GOLDEN} golden REGEX "^[^#]")
list(SORT golden)

set(missing ${golden})
list(REMOVE_ITEM missing ${tree})
set(extra ${tree})
list(REMOVE_ITEM extra ${golden})
if(missing OR extra)
  list(JOIN missing "\n  " missing)
  list(JOIN extra "\n  " extra)
  message(FATAL_ERROR "The installed tree differs from ${GOLDEN}\n"
                      "not installed:\n  ${missing}\ninstalled but not listed:\n  ${extra}")
endif()

file(STRINGS ${HEADER} nodes REGEX "^#define TAGMEM_NODE_[A-Z]+ ")
file(STRINGS ${STAGE}/usr/share/linetest/device_table.txt table REGEX "^/dev/")
if(NOT nodes)
  message(FATAL_ERROR "${HEADER} names no ID-ROM node")
endif()
foreach(line IN LISTS nodes)
  string(REGEX REPLACE ".*\"(.*)\".*" "\\1" node "${line}")
  set(row ${table})
  list(FILTER row INCLUDE REGEX "^${node} +c +[0-7]+ +[0-9]+ +[0-9]+ +105 ")
  if(NOT row)
    message(FATAL_ERROR "The device table has no node ${node} on major 105")
  endif()
endforeach()
