// tidewell_tools._core: the C++ container reached from Python. The package above it checks
// arguments and shapes; this layer converts buffers and turns error values into ValueError.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "binding/options_type.hpp"
#include "hdf5/parameters.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/write/writer.hpp"

namespace nb = nanobind;
using tidewell::CompressionOptions;
using tidewell::method_of_tag;
using namespace tidewell::container;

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

template <class T>
T value_or_raise(Result<T> result) {
  if (!result) throw nb::value_error(result.error().message.c_str());
  return std::move(*result);
}

void raise_on_error(Result<void> result) {
  if (!result) throw nb::value_error(result.error().message.c_str());
}

nb::bytes to_bytes(const std::vector<uint8_t>& v) {
  return nb::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

using OptionFields = std::tuple<int, int, int, int, std::optional<float>>;

OptionFields options_fields(nb::handle options) {
  const nb::object expected = nb::module_::import_("tidewell").attr("CompressionOptions");
  PyTypeObject* type = Py_TYPE(options.ptr());
  if (reinterpret_cast<PyObject*>(type) != expected.ptr() ||
      type->tp_basicsize != sizeof(tidewell::binding::OptionsObject)) {
    throw nb::type_error("expected a tidewell.CompressionOptions");
  }
  // The class offers no attributes; its record is read through the binding's own definition.
  const CompressionOptions o = tidewell::binding::options_record(options.ptr());
  return {static_cast<int>(o.method), o.scale, static_cast<int>(o.cutoff), static_cast<int>(o.coder),
          o.quant_multiplier};
}

// (method, scale, cutoff, coder, multiplier, target kind, target value, chunk samples)
using SettingsTuple = std::tuple<int, int, int, int, std::optional<float>, int, double, uint64_t>;

Settings settings_of(const SettingsTuple& t) {
  Settings s;
  s.options.method = static_cast<tidewell::Method>(std::get<0>(t));
  s.options.scale = static_cast<uint8_t>(std::get<1>(t));
  s.options.cutoff = static_cast<tidewell::Cutoff>(std::get<2>(t));
  s.options.coder = static_cast<tidewell::Coder>(std::get<3>(t));
  s.options.quant_multiplier = std::get<4>(t);
  s.target = {static_cast<TargetKind>(std::get<5>(t)), std::get<6>(t)};
  s.chunk_samples = std::get<7>(t);
  return s;
}

// (dtype, shape, chunk samples, cutoff, target kind, target value, metadata)
using LayoutTuple = std::tuple<int, std::vector<uint64_t>, uint64_t, int, int, double, nb::bytes>;

LayoutTuple layout_tuple(const Layout& l) {
  return {static_cast<int>(l.dtype), l.shape, l.chunk_samples, l.cutoff, static_cast<int>(l.target.kind),
          l.target.value, nb::bytes(l.metadata.data(), l.metadata.size())};
}

DType dtype_of(int code) {
  if (code != static_cast<int>(DType::Float32) && code != static_cast<int>(DType::Float64)) {
    throw nb::value_error("unknown element type code");
  }
  return static_cast<DType>(code);
}

nb::bytes write_header_py(int dtype, std::vector<uint64_t> shape, const SettingsTuple& settings, nb::bytes metadata) {
  const Layout layout = make_layout(dtype_of(dtype), std::move(shape), settings_of(settings),
                                    std::string(metadata.c_str(), metadata.size()));
  return to_bytes(value_or_raise(write_header(layout)));
}

using Block = nb::ndarray<nb::ro, nb::ndim<2>, nb::device::cpu>;

// One time block of every row, `block` of rows of `length` samples, into its frames.
nb::bytes encode_block_py(Block array, uint64_t block, uint64_t length, const SettingsTuple& settings) {
  DType dtype;
  if (array.dtype() == nb::dtype<float>()) {
    dtype = DType::Float32;
  } else if (array.dtype() == nb::dtype<double>()) {
    dtype = DType::Float64;
  } else {
    throw nb::type_error("blocks must be float32 or float64");
  }
  const Settings s = settings_of(settings);
  const Layout layout = make_layout(dtype, {array.shape(0), length}, s, {});
  if (block >= layout.blocks() || array.shape(1) != layout.block_length(block)) {
    throw nb::value_error("the block's length does not match its place in the row");
  }
  const BlockView view{array.data(), array.stride(0), array.stride(1)};
  Result<std::vector<uint8_t>> frames = fail("");
  {
    nb::gil_scoped_release released;  // the caller's array is only read
    frames = encode_block(layout, s, block, view);
  }
  return to_bytes(value_or_raise(std::move(frames)));
}

// A new NumPy array (NumPy's allocator: large arrays get huge pages), filled by `fill` with the
// interpreter released. `fill` writes every element.
template <class Fill>
nb::object filled_array(DType dtype, const std::vector<uint64_t>& shape, Fill fill) {
  nb::object array = nb::module_::import_("numpy").attr("empty")(nb::tuple(nb::cast(shape)),
                                                                 dtype == DType::Float32 ? "float32" : "float64");
  void* data = nb::cast<nb::ndarray<nb::c_contig>>(array).data();
  Result<void> done = fail("");
  {
    nb::gil_scoped_release released;
    done = fill(static_cast<uint8_t*>(data));
  }
  raise_on_error(std::move(done));
  return array;
}

std::tuple<LayoutTuple, nb::object> decode_py(nb::handle data) {
  const ByteView view(data);
  Result<Checked> checked = fail("");
  {
    nb::gil_scoped_release released;
    checked = check(view.span());
  }
  const Checked c = value_or_raise(std::move(checked));
  const Layout& l = c.layout;
  auto array = filled_array(l.dtype, l.shape, [&](uint8_t* out) { return decode_checked(c, out); });
  return {layout_tuple(l), array};
}

// (row, block, samples, method code, scale, coder, multiplier, frame bytes, gap runs, gap samples)
using ChunkTuple = std::tuple<uint64_t, uint64_t, uint64_t, int, int, int, float, size_t, uint64_t, uint64_t>;

std::tuple<LayoutTuple, size_t, std::vector<ChunkTuple>> describe_py(nb::handle data, bool verify) {
  const ByteView view(data);
  const Description d = value_or_raise(describe(view.span(), verify));
  std::vector<ChunkTuple> chunks;
  chunks.reserve(d.chunks.size());
  for (const ChunkInfo& c : d.chunks) {
    const int method = static_cast<int>(*method_of_tag(c.header.method_tag));
    chunks.emplace_back(c.row, c.block, c.samples, method, c.header.scale, c.header.coder,
                        c.header.quant_multiplier, c.size, c.gap_runs, c.gap_samples);
  }
  return {layout_tuple(d.layout), d.header_size, std::move(chunks)};
}

size_t header_size_py(nb::handle fixed) { return value_or_raise(header_size(ByteView(fixed).span())); }

LayoutTuple read_header_py(nb::handle data) { return layout_tuple(value_or_raise(read_header(ByteView(data).span()))); }

size_t frame_size_py(nb::handle prefix, uint64_t index, uint64_t rows) {
  return value_or_raise(frame_size(ByteView(prefix).span(), index, rows));
}

// One chunk's frame (exactly its bytes) into a 1-D array of `samples` elements.
nb::object decode_frame_py(nb::handle frame_bytes, uint64_t index, uint64_t rows, uint64_t samples, int dtype) {
  const ByteView view(frame_bytes);
  const DType type = dtype_of(dtype);
  const Frame frame = value_or_raise(read_frame(view.span(), index, rows, samples));
  if (frame.size != view.span().size()) {
    throw nb::value_error((chunk_name(index, rows) + ": frame size mismatch").c_str());
  }
  return filled_array(type, {samples}, [&](uint8_t* out) {
    return type == DType::Float32 ? decode_frame(frame, index, rows, reinterpret_cast<float*>(out))
                                  : decode_frame(frame, index, rows, reinterpret_cast<double*>(out));
  });
}

// The HDF5 filter's cd_values for the settings' options and target.
std::vector<uint32_t> hdf5_parameters_py(const SettingsTuple& settings) {
  const Settings s = settings_of(settings);
  return tidewell::hdf5::coding_words({s.options, s.target});
}

}  // namespace

NB_MODULE(_core, m) {
  m.doc() = "The tidewell container and quality-target search (private; use tidewell_tools).";
  m.attr("DEFAULT_CHUNK_SAMPLES") = kDefaultChunkSamples;
  m.attr("MAX_CHUNK_SAMPLES") = kMaxChunkSamples;
  m.attr("MAX_METADATA_BYTES") = kMaxMetadataBytes;
  m.attr("MAX_RANK") = kMaxRank;
  m.attr("FIXED_HEADER_SIZE") = kFixedHeaderSize;
  m.attr("FRAME_PREFIX_SIZE") = kFramePrefixSize;
  m.attr("HDF5_FILTER_ID") = tidewell::hdf5::kFilterId;
  m.def("options_fields", &options_fields, nb::arg("options"));
  m.def("write_header", &write_header_py, nb::arg("dtype"), nb::arg("shape"), nb::arg("settings"), nb::arg("metadata"));
  m.def("encode_block", &encode_block_py, nb::arg("array"), nb::arg("block"), nb::arg("length"), nb::arg("settings"));
  m.def("decode", &decode_py, nb::arg("data"));
  m.def("describe", &describe_py, nb::arg("data"), nb::arg("verify"));
  m.def("header_size", &header_size_py, nb::arg("fixed"));
  m.def("read_header", &read_header_py, nb::arg("data"));
  m.def("frame_size", &frame_size_py, nb::arg("prefix"), nb::arg("index"), nb::arg("rows"));
  m.def("decode_frame", &decode_frame_py, nb::arg("frame"), nb::arg("index"), nb::arg("rows"), nb::arg("samples"),
        nb::arg("dtype"));
  m.def("hdf5_parameters", &hdf5_parameters_py, nb::arg("settings"));
}
