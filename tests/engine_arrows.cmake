# Fails when an engine (src/engines/) or the chunk contract (src/chunk/) includes a file of the
# container: an engine sees the container only through the contract, and the container sees an
# engine only through its rows, so that a new engine is one folder and three rows.
# Run by CTest: cmake -DROOT=<repo> -P engine_arrows.cmake
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/src/engines/*" "${ROOT}/src/chunk/*")
if(NOT sources)
  message(FATAL_ERROR "found no engine under ${ROOT}/src/engines")
endif()
foreach(file IN LISTS sources)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^#include \"src/container/")
  if(lines)
    list(GET lines 0 first)
    message(FATAL_ERROR "${file}: ${first}, a file of the container")
  endif()
endforeach()
list(LENGTH sources count)
message(STATUS "the engines and the chunk contract include nothing of the container: ${count} files")
