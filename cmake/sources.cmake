# The codec's sources, library by library, for the main build and the fuzz build alike: a new file
# is built wherever it lands in its unit's folder. Needs TIDEWELL_ROOT.
file(GLOB TIDEWELL_CHUNK_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/chunk/*.cpp)
# The wavelet engine in three libraries: its transforms; the bare buffer with its coders (all the
# module tidewell needs); and what makes it a chunk engine (its sections, its writer and its
# quality-target search).
file(GLOB TIDEWELL_WAVELET_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/engines/wavelet/transform/*.cpp)
file(GLOB_RECURSE TIDEWELL_CODEC_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/engines/wavelet/buffer/*.cpp
     ${TIDEWELL_ROOT}/src/engines/wavelet/coders/*.cpp)
file(GLOB_RECURSE TIDEWELL_WAVELET_ENGINE_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/engines/wavelet/read/*.cpp
     ${TIDEWELL_ROOT}/src/engines/wavelet/write/*.cpp ${TIDEWELL_ROOT}/src/engines/wavelet/target/*.cpp)
file(GLOB_RECURSE TIDEWELL_PREDICTIVE_SOURCES CONFIGURE_DEPENDS ${TIDEWELL_ROOT}/src/engines/predictive/*.cpp)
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
