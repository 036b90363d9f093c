# cmake -DROOT=<folder> -DFORBIDDEN=<prefix> -P CheckNoUpwardInclude.cmake
# Fails, naming each file and line, when a source or header under ROOT includes
# a header under FORBIDDEN/ (a layer that sits above ROOT's).
if(NOT ROOT OR NOT FORBIDDEN)
  message(FATAL_ERROR "ROOT and FORBIDDEN are required")
endif()
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${ROOT}/*.cpp" "${ROOT}/*.hpp" "${ROOT}/*.h" "${ROOT}/*.cc" "${ROOT}/*.inc")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${ROOT}")
endif()
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${FORBIDDEN}/")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH shown "${ROOT}" "${source}")
    string(APPEND found "\n  ${shown}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "files under ${ROOT} include ${FORBIDDEN}/, a layer above them:${found}")
endif()
message(STATUS "${count} files under ${ROOT}, none includes ${FORBIDDEN}/")
