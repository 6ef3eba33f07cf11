# Fails when the read side of the codec reaches, through its includes, a header of the write side:
# a reader of untrusted bytes must stand alone. Run by CTest: cmake -DROOT=<repo> -P read_side.cmake
set(read_side src/buffer/read/decompressor.cpp src/buffer/read/payload_decode.cpp src/buffer/read/reconstruct.cpp src/coders/cmodel/cmodel_decode.cpp
    src/coders/arans/arans_decode.cpp src/coders/deflate/deflate_decode.cpp src/buffer/header.cpp src/buffer/band_sizes.cpp src/buffer/errors.cpp src/coders/cmodel/cmodel.cpp
    src/container/read/reader.cpp src/container/read/gaps.cpp src/container/layout.cpp src/container/crc32c.cpp)
set(write_side src/buffer/write/compressor.hpp src/buffer/write/analysis.hpp src/buffer/write/quantiser.hpp src/buffer/write/payload_encode.hpp src/buffer/write/options.hpp
    src/coders/cmodel/cmodel_encode.hpp src/coders/arans/arans_encode.hpp src/coders/bin_rans/bin_rans_encode.hpp src/coders/deflate/deflate_encode.hpp
    src/container/write/writer.hpp src/container/write/gap_fill.hpp src/container/target/target_search.hpp)

set(pending ${read_side})
set(seen "")
while(pending)
  list(POP_FRONT pending file)
  if(file IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${file})
  file(STRINGS "${ROOT}/${file}" lines REGEX "^#include \"src/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(included IN_LIST write_side)
      message(FATAL_ERROR "${file} includes ${included}, a header of the write side")
    endif()
    list(APPEND pending ${included})
  endforeach()
endwhile()
list(LENGTH seen count)
message(STATUS "the read side stands alone: ${count} files, none of the write side")
