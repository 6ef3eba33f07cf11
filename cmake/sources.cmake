# The codec's sources, library by library, for the main build and the fuzz build alike: a new file
# is built wherever it lands in its unit's folder. Needs TIDEWELL_ROOT.
file(GLOB TIDEWELL_CHUNK_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/chunk/*.cpp)
file(GLOB TIDEWELL_WAVELET_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/wavelet/*.cpp)
file(GLOB_RECURSE TIDEWELL_CODEC_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/buffer/*.cpp
     ${TIDEWELL_ROOT}/src/coders/*.cpp)
file(GLOB_RECURSE TIDEWELL_PREDICTIVE_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/predictive/*.cpp)
file(GLOB_RECURSE TIDEWELL_CONTAINER_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/container/*.cpp)

# The fuzz targets: one per property header of fuzz/properties/, named <stem>_fuzz, its check
# <stem>_holds. The fuzz build makes the targets and the tests replay past findings through the
# same list.
file(GLOB TIDEWELL_FUZZ_PROPERTIES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/fuzz/properties/*.hpp)
set(TIDEWELL_FUZZ_TARGETS "")
foreach(property ${TIDEWELL_FUZZ_PROPERTIES})
  get_filename_component(stem ${property} NAME_WE)
  list(APPEND TIDEWELL_FUZZ_TARGETS ${stem})
endforeach()
