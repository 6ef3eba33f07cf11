# Fails when the read side of the codec reaches, through its includes, a header of the write side:
# a reader of untrusted bytes must stand alone. Run by CTest: cmake -DROOT=<repo> -P read_side.cmake
set(read_side src/decompressor.cpp src/payload_decode.cpp src/reconstruct.cpp src/cmodel_decode.cpp
    src/arans_decode.cpp src/inflate.cpp src/header.cpp src/band_sizes.cpp src/errors.cpp src/cmodel.cpp
    src/container/reader.cpp src/container/gaps.cpp src/container/layout.cpp src/container/crc32c.cpp
    src/predictive/read/decode.cpp src/predictive/read/sequence_reader.cpp src/predictive/read/recurrence.cpp
    src/predictive/read/samples.cpp src/predictive/model.cpp)
set(write_side src/compressor.hpp src/analysis.hpp src/quantiser.hpp src/payload_encode.hpp src/options.hpp
    src/cmodel_encode.hpp src/arans_encode.hpp src/bin_rans_encode.hpp src/deflate.hpp
    src/container/writer.hpp src/container/gap_fill.hpp src/container/target_search.hpp
    src/predictive/write/encode.hpp src/predictive/write/estimate.hpp src/predictive/write/sequence_writer.hpp
    src/predictive/write/lpc.hpp src/predictive/write/lattice.hpp src/predictive/write/mapping_choice.hpp
    src/predictive/write/bit_writer.hpp src/predictive/write/rans_writer.hpp)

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
