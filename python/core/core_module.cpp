// tidewell_tools._core: the C++ container reached from Python. The package above it checks
// arguments and shapes; this layer converts buffers, exports the tables of codes, crosses settings
// and layouts as classes, and raises each failure as the exception class of its fault.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "hdf5/parameters.hpp"
#include "python/core/exceptions.hpp"
#include "python/core/options_record.hpp"
#include "src/buffer/read/decompressor.hpp"
#include "src/common/code_table.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/write/writer.hpp"

namespace nb = nanobind;
using namespace tidewell;
using namespace tidewell::container;
using tidewell::core::raise;
using tidewell::core::value_or_raise;

namespace {

// Any object with the buffer protocol, held for the duration of a call.
class ByteView {
 public:
  explicit ByteView(nb::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw nb::python_error();
  }
  ~ByteView() { PyBuffer_Release(&view_); }
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;
  std::span<const uint8_t> span() const {
    return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

nb::bytes to_bytes(const std::vector<uint8_t>& v) {
  return nb::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

// name -> code, for Python to derive its choices from.
template <class Rows>
nb::dict codes(const Rows& rows) {
  nb::dict out;
  for (const auto& row : rows) out[nb::str(row.name.data(), row.name.size())] = static_cast<int>(row.code);
  return out;
}

template <class Rows, class Code>
std::string_view name_of(const Rows& rows, Code code) {
  const auto* row = row_of(rows, code);
  return row != nullptr ? row->name : std::string_view("unknown");
}

template <class Rows>
auto code_named(const Rows& rows, std::string_view name, const char* what) {
  const auto* row = row_named(rows, name);
  if (row == nullptr) raise({Fault::InvalidSetting, std::string("unknown ") + what + " '" + std::string(name) + "'"});
  return row->code;
}

// Settings as the container takes them: the options of a tidewell.CompressionOptions, at most
// one target, and the chunk length; checked as a writer would check them.
Settings make_settings(nb::handle options, std::optional<std::string_view> target, double value,
                       uint64_t chunk_samples) {
  Settings s;
  s.options = core::options_record(options);
  if (target) s.target = {code_named(kTargets, *target, "target"), value};
  s.chunk_samples = chunk_samples;
  Layout probe;
  probe.shape = {1};
  probe.chunk_samples = chunk_samples;
  probe.target = s.target;
  if (auto problem = layout_problem(probe)) raise({Fault::InvalidSetting, *problem});
  return s;
}

DType dtype_named(std::string_view name) { return code_named(kDTypes, name, "element type"); }

nb::bytes write_header_py(std::string_view dtype, std::vector<uint64_t> shape, const Settings& settings,
                          nb::bytes metadata) {
  const Layout layout =
      make_layout(dtype_named(dtype), std::move(shape), settings, std::string(metadata.c_str(), metadata.size()));
  return to_bytes(value_or_raise(write_header(layout)));
}

using Block = nb::ndarray<nb::ro, nb::ndim<2>, nb::device::cpu>;

// One time block of every row, `block` of rows of `length` samples, into its frames.
nb::bytes encode_block_py(Block array, uint64_t block, uint64_t length, const Settings& settings) {
  DType dtype;
  if (array.dtype() == nb::dtype<float>()) {
    dtype = DType::Float32;
  } else if (array.dtype() == nb::dtype<double>()) {
    dtype = DType::Float64;
  } else {
    throw nb::type_error("blocks must be float32 or float64");
  }
  const Layout layout = make_layout(dtype, {array.shape(0), length}, settings, {});
  if (block >= layout.blocks() || array.shape(1) != layout.block_length(block)) {
    raise({Fault::InvalidSetting, "the block's length does not match its place in the row"});
  }
  const BlockView view{array.data(), array.stride(0), array.stride(1)};
  Outcome<std::vector<uint8_t>> frames = failure(Fault::Internal, "not coded");
  {
    nb::gil_scoped_release released;  // the caller's array is only read
    frames = encode_block(layout, settings, block, view);
  }
  return to_bytes(value_or_raise(std::move(frames)));
}

// A new NumPy array (NumPy's allocator: large arrays get huge pages), filled by `fill` with the
// interpreter released. `fill` writes every element.
template <class Fill>
nb::object filled_array(std::string_view dtype, const std::vector<uint64_t>& shape, Fill fill) {
  nb::object array = nb::module_::import_("numpy").attr("empty")(nb::tuple(nb::cast(shape)), dtype);
  void* data = nb::cast<nb::ndarray<nb::c_contig>>(array).data();
  Outcome<void> done = failure(Fault::Internal, "not decoded");
  {
    nb::gil_scoped_release released;
    done = fill(static_cast<uint8_t*>(data));
  }
  value_or_raise(std::move(done));
  return array;
}

std::tuple<Layout, nb::object> decode_py(nb::handle data) {
  const ByteView view(data);
  Outcome<Checked> checked = failure(Fault::Internal, "not checked");
  {
    nb::gil_scoped_release released;
    checked = check(view.span());
  }
  const Checked c = value_or_raise(std::move(checked));
  const Layout& l = c.layout;
  auto array = filled_array(name_of(kDTypes, l.dtype), l.shape, [&](uint8_t* out) { return decode_checked(c, out); });
  return {l, array};
}

// A bare buffer of compress_signal: the module's decoder and message, with the fault's class.
nb::object decode_bare_py(nb::handle data) {
  const ByteView view(data);
  Result<wavelet::FloatBuffer> signal = std::unexpected(TidewellError::invalid_header());
  {
    nb::gil_scoped_release released;
    signal = decompress(view.span());
  }
  if (!signal) raise(signal.error().error());
  return filled_array("float32", {signal->size()}, [&](uint8_t* out) -> Outcome<void> {
    std::copy(signal->begin(), signal->end(), reinterpret_cast<float*>(out));
    return {};
  });
}

std::tuple<Layout, size_t, std::vector<ChunkInfo>> describe_py(nb::handle data, bool verify) {
  const ByteView view(data);
  Description d = value_or_raise(describe(view.span(), verify));
  return {std::move(d.layout), d.header_size, std::move(d.chunks)};
}

size_t header_size_py(nb::handle fixed) { return value_or_raise(header_size(ByteView(fixed).span())); }

Layout read_header_py(nb::handle data) { return value_or_raise(read_header(ByteView(data).span())); }

size_t frame_size_py(nb::handle prefix, uint64_t index, uint64_t rows) {
  return value_or_raise(frame_size(ByteView(prefix).span(), index, rows));
}

// One chunk's frame (exactly its bytes) into a 1-D array of `samples` elements.
nb::object decode_frame_py(nb::handle frame_bytes, uint64_t index, uint64_t rows, uint64_t samples,
                           std::string_view dtype) {
  const ByteView view(frame_bytes);
  const DType type = dtype_named(dtype);
  const Frame frame = value_or_raise(read_frame(view.span(), index, rows, samples));
  if (frame.size != view.span().size()) raise({Fault::Damaged, chunk_name(index, rows) + ": frame size mismatch"});
  return filled_array(dtype, {samples}, [&](uint8_t* out) {
    return type == DType::Float32 ? decode_frame(frame, index, rows, reinterpret_cast<float*>(out))
                                  : decode_frame(frame, index, rows, reinterpret_cast<double*>(out));
  });
}

// The HDF5 filter's cd_values for the settings' options and target.
std::vector<uint32_t> hdf5_parameters_py(const Settings& s) { return hdf5::coding_words({s.options, s.target}); }

std::optional<std::string_view> target_name(const Target& target) {
  if (target.kind == TargetKind::None) return std::nullopt;
  return name_of(kTargets, target.kind);
}

}  // namespace

NB_MODULE(_core, m) {
  m.doc() = "The tidewell container and quality-target search (private; use tidewell_tools).";
  core::add_exception_classes(m);
  core::find_options_record();

  m.attr("METHODS") = codes(kMethods);
  m.attr("CUTOFFS") = codes(kCutoffs);
  m.attr("CODERS") = codes(coder_names());
  m.attr("TARGETS") = codes(kTargets);
  m.attr("DTYPES") = codes(kDTypes);
  nb::dict descriptions;
  for (const TargetRow& row : kTargets) descriptions[nb::str(row.name.data(), row.name.size())] = row.description;
  m.attr("TARGET_DESCRIPTIONS") = descriptions;
  m.attr("DEFAULT_CHUNK_SAMPLES") = kDefaultChunkSamples;
  m.attr("MAX_CHUNK_SAMPLES") = kMaxChunkSamples;
  m.attr("MAX_METADATA_BYTES") = kMaxMetadataBytes;
  m.attr("MAX_RANK") = kMaxRank;
  m.attr("FIXED_HEADER_SIZE") = kFixedHeaderSize;
  m.attr("FRAME_PREFIX_SIZE") = kFramePrefixSize;
  m.attr("HDF5_FILTER_ID") = hdf5::kFilterId;

  nb::class_<Settings>(m, "Settings")
      .def(nb::new_([](nb::handle options, std::optional<std::string_view> target, double target_value,
                       uint64_t chunk_samples) { return make_settings(options, target, target_value, chunk_samples); }),
           nb::arg("options"), nb::arg("target") = nb::none(), nb::arg("target_value") = 0.0,
           nb::arg("chunk_samples") = kDefaultChunkSamples)
      .def_prop_ro("method", [](const Settings& s) { return name_of(kMethods, s.options.method); })
      .def_prop_ro("scale", [](const Settings& s) { return s.options.scale; })
      .def_prop_ro("cutoff", [](const Settings& s) { return name_of(kCutoffs, s.options.cutoff); })
      .def_prop_ro("coder", [](const Settings& s) { return name_of(coder_names(), s.options.coder); })
      .def_prop_ro("quant_multiplier", [](const Settings& s) { return s.options.quant_multiplier; })
      .def_prop_ro("target", [](const Settings& s) { return target_name(s.target); })
      .def_prop_ro("target_value", [](const Settings& s) { return s.target.value; })
      .def_prop_ro("chunk_samples", [](const Settings& s) { return s.chunk_samples; });

  nb::class_<Layout>(m, "Layout")
      .def_prop_ro("dtype", [](const Layout& l) { return name_of(kDTypes, l.dtype); })
      .def_ro("shape", &Layout::shape)
      .def_ro("chunk_samples", &Layout::chunk_samples)
      .def_prop_ro("cutoff", [](const Layout& l) { return name_of(kCutoffs, static_cast<Cutoff>(l.cutoff)); })
      .def_prop_ro("target", [](const Layout& l) { return target_name(l.target); })
      .def_prop_ro("target_value", [](const Layout& l) { return l.target.value; })
      .def_prop_ro("metadata", [](const Layout& l) { return nb::bytes(l.metadata.data(), l.metadata.size()); });

  nb::class_<ChunkInfo>(m, "ChunkInfo")
      .def_ro("row", &ChunkInfo::row)
      .def_ro("block", &ChunkInfo::block)
      .def_ro("samples", &ChunkInfo::samples)
      .def_prop_ro("method", [](const ChunkInfo& c) { return name_of(kMethods, *method_of_tag(c.header.method_tag)); })
      .def_prop_ro("scale", [](const ChunkInfo& c) { return c.header.scale; })
      .def_prop_ro("coder",
                   [](const ChunkInfo& c) { return name_of(coder_names(), static_cast<Coder>(c.header.coder)); })
      .def_prop_ro("multiplier", [](const ChunkInfo& c) { return c.header.quant_multiplier; })
      .def_ro("size", &ChunkInfo::size)
      .def_ro("gap_runs", &ChunkInfo::gap_runs)
      .def_ro("gap_samples", &ChunkInfo::gap_samples);

  m.def("write_header", &write_header_py, nb::arg("dtype"), nb::arg("shape"), nb::arg("settings"), nb::arg("metadata"));
  m.def("encode_block", &encode_block_py, nb::arg("array"), nb::arg("block"), nb::arg("length"), nb::arg("settings"));
  m.def("decode", &decode_py, nb::arg("data"));
  m.def("decode_bare", &decode_bare_py, nb::arg("data"));
  m.def("describe", &describe_py, nb::arg("data"), nb::arg("verify"));
  m.def("header_size", &header_size_py, nb::arg("fixed"));
  m.def("read_header", &read_header_py, nb::arg("data"));
  m.def("frame_size", &frame_size_py, nb::arg("prefix"), nb::arg("index"), nb::arg("rows"));
  m.def("decode_frame", &decode_frame_py, nb::arg("frame"), nb::arg("index"), nb::arg("rows"), nb::arg("samples"),
        nb::arg("dtype"));
  m.def("hdf5_parameters", &hdf5_parameters_py, nb::arg("settings"));
}
