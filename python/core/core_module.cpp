// tidewell_tools._core: the C++ container reached from Python. The package above it checks
// arguments and shapes; this layer converts buffers, exports the tables of codes, crosses settings
// and layouts as classes, and raises each failure as the exception class of its fault.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/unique_ptr.h>
#include <nanobind/stl/variant.h>
#include <nanobind/stl/vector.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "hdf5/parameters.hpp"
#include "python/core/exceptions.hpp"
#include "python/core/options_record.hpp"
#include "src/engines/wavelet/buffer/read/decompressor.hpp"
#include "src/common/code_table.hpp"
#include "src/chunk/element.hpp"
#include "src/container/engines.hpp"
#include "src/container/read/reader.hpp"
#include "src/container/read/window.hpp"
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

// A fill value as Python gives it, before an element type gives it bits.
using FillNumber = std::variant<int64_t, double>;

std::string number_text(const FillNumber& fill) {
  if (const auto* i = std::get_if<int64_t>(&fill)) return std::to_string(*i);
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, std::get<double>(fill)).ptr;  // as Python prints it
  return std::string(buf, end);
}

// The bits of `fill` as an element of `dtype`: a float rounds to the nearest float32 when the
// array is float32; an integer array's fill must be a whole number in its range.
uint64_t fill_bits_of(const FillNumber& fill, DType dtype) {
  const std::string_view type = name_of(kDTypes, dtype);
  const auto refused = [&](const std::string& why) {
    raise({Fault::InvalidSetting, "fill_value " + number_text(fill) + " " + why + " " + std::string(type)});
  };
  return with_element(dtype, [&]<class T>(T) -> uint64_t {
    using limits = std::numeric_limits<T>;
    if constexpr (std::is_floating_point_v<T>) {
      const double v = std::holds_alternative<int64_t>(fill) ? static_cast<double>(std::get<int64_t>(fill))
                                                              : std::get<double>(fill);
      if (std::isfinite(v) && std::abs(v) > limits::max()) refused("is beyond the range of");
      return bits_of(static_cast<T>(v));
    } else {
      const auto out_of_range = [&] {
        refused("is outside " + std::to_string(int64_t{limits::min()}) + " to " +
                std::to_string(int64_t{limits::max()}) + ", the range of");
      };
      int64_t v = 0;
      if (const auto* i = std::get_if<int64_t>(&fill)) {
        v = *i;
      } else {
        const double d = std::get<double>(fill);
        if (!(std::trunc(d) == d)) refused("is not a whole number, as the fill of an array of");
        if (!(std::abs(d) < 0x1p62)) out_of_range();  // keeps the cast exact
        v = static_cast<int64_t>(d);
      }
      if (v < int64_t{limits::min()} || v > int64_t{limits::max()}) out_of_range();
      return bits_of(static_cast<T>(v));
    }
  });
}

nb::object fill_number(const Layout& l) {
  if (!l.fill_bits) return nb::none();
  return with_element(l.dtype, [&]<class T>(T) -> nb::object {
    const T v = element_of<T>(*l.fill_bits);
    if constexpr (std::is_floating_point_v<T>) {
      return nb::float_(static_cast<double>(v));
    } else {
      return nb::int_(static_cast<int64_t>(v));
    }
  });
}

// Settings as Python holds them: the container's, and the fill value as a number until an
// element type gives it bits.
struct CoreSettings {
  Settings container;
  std::optional<FillNumber> fill_value;

  Settings for_dtype(DType dtype) const {
    Settings s = container;
    if (fill_value) s.fill_bits = fill_bits_of(*fill_value, dtype);
    return s;
  }
};

// Settings as the container takes them: the options of a tidewell.CompressionOptions, at most
// one target, the chunk length, the engine and the fill value; checked as a writer would check
// them.
CoreSettings make_settings(nb::handle options, std::optional<std::string_view> target, double value,
                           uint64_t chunk_samples, std::optional<FillNumber> fill_value, std::string_view engine) {
  CoreSettings s{{}, fill_value};
  s.container.options = core::options_record(options);
  if (target) s.container.target = {code_named(kTargets, *target, "target"), value};
  s.container.chunk_samples = chunk_samples;
  s.container.engine = code_named(kEngineNames, engine, "engine");
  Layout probe;
  probe.shape = {1};
  probe.chunk_samples = chunk_samples;
  probe.target = s.container.target;
  if (auto problem = layout_problem(probe)) raise({Fault::InvalidSetting, *problem});
  return s;
}

DType dtype_named(std::string_view name) { return code_named(kDTypes, name, "element type"); }

nb::bytes write_header_py(std::string_view dtype, std::vector<uint64_t> shape, const CoreSettings& settings,
                          nb::bytes metadata) {
  const DType type = dtype_named(dtype);
  const Layout layout =
      make_layout(type, std::move(shape), settings.for_dtype(type), std::string(metadata.c_str(), metadata.size()));
  return to_bytes(value_or_raise(write_header(layout)));
}

using Rows = nb::ndarray<nb::ro, nb::ndim<2>, nb::device::cpu>;

DType dtype_of(const Rows& array) {
  for (const DTypeRow& row : kDTypes) {
    if (with_element(row.code, [&]<class T>(T) { return array.dtype() == nb::dtype<T>(); })) return row.code;
  }
  throw nb::type_error("arrays must be of one of the element types in DTYPES");
}

// Time block `block` of rows of `length` samples, as encode_block and encode_frame take it.
struct BlockOfRows {
  Settings settings;
  Layout layout;
  RowsView view;
};

BlockOfRows block_of_rows(const Rows& array, uint64_t block, uint64_t length, const CoreSettings& settings) {
  const DType dtype = dtype_of(array);
  Settings s = settings.for_dtype(dtype);
  Layout layout = make_layout(dtype, {array.shape(0), length}, s, {});
  if (block >= layout.blocks() || array.shape(1) != layout.block_length(block)) {
    raise({Fault::InvalidSetting, "the block's length does not match its place in the row"});
  }
  return {std::move(s), std::move(layout), RowsView{array.data(), array.stride(0), array.stride(1)}};
}

// One time block of every row, `block` of rows of `length` samples, into its frames.
nb::bytes encode_block_py(Rows array, uint64_t block, uint64_t length, const CoreSettings& settings) {
  const BlockOfRows b = block_of_rows(array, block, length, settings);
  Outcome<std::vector<uint8_t>> frames = failure(Fault::Internal, "not coded");
  {
    nb::gil_scoped_release released;  // the caller's array is only read
    frames = encode_block(b.layout, b.settings, block, b.view);
  }
  return to_bytes(value_or_raise(std::move(frames)));
}

// Row `row` of that block alone into its frame, so that one block's rows can be coded side by side.
nb::bytes encode_frame_py(Rows array, uint64_t block, uint64_t row, uint64_t length, const CoreSettings& settings) {
  const BlockOfRows b = block_of_rows(array, block, length, settings);
  Outcome<std::vector<uint8_t>> frame = failure(Fault::Internal, "not coded");
  {
    nb::gil_scoped_release released;
    frame = encode_frame(b.layout, b.settings, block, row, b.view);
  }
  return to_bytes(value_or_raise(std::move(frame)));
}

// A whole array of `shape`, given as its rows (the leading axes flattened), into one container
// coded on up to `threads` threads.
nb::bytes encode_py(Rows rows, std::vector<uint64_t> shape, const CoreSettings& settings, nb::bytes metadata,
                    unsigned threads) {
  const DType dtype = dtype_of(rows);
  const Settings s = settings.for_dtype(dtype);
  const Layout layout = make_layout(dtype, std::move(shape), s, std::string(metadata.c_str(), metadata.size()));
  if (auto problem = layout_problem(layout)) raise({Fault::InvalidSetting, *problem});
  if (rows.shape(0) != layout.rows() || rows.shape(1) != layout.length()) {
    raise({Fault::InvalidSetting, "the rows do not match the shape"});
  }
  const RowsView view{rows.data(), rows.stride(0), rows.stride(1)};
  Outcome<std::vector<uint8_t>> out = failure(Fault::Internal, "not coded");
  {
    nb::gil_scoped_release released;
    out = encode(layout, s, view, threads);
  }
  return to_bytes(value_or_raise(std::move(out)));
}

// `fill` writing to `data` with the interpreter released; its failure raised.
template <class Fill>
void fill_released(uint8_t* data, Fill fill) {
  Outcome<void> done = failure(Fault::Internal, "not decoded");
  {
    nb::gil_scoped_release released;
    done = fill(data);
  }
  value_or_raise(std::move(done));
}

// A new NumPy array (NumPy's allocator: large arrays get huge pages), filled by `fill` with the
// interpreter released. `fill` writes every element.
template <class Fill>
nb::object filled_array(std::string_view dtype, const std::vector<uint64_t>& shape, Fill fill) {
  nb::object array = nb::module_::import_("numpy").attr("empty")(nb::tuple(nb::cast(shape)), dtype);
  fill_released(static_cast<uint8_t*>(nb::cast<nb::ndarray<nb::c_contig>>(array).data()), fill);
  return array;
}

std::tuple<Layout, nb::object> decode_py(nb::handle data, unsigned threads) {
  const ByteView view(data);
  Outcome<Checked> checked = failure(Fault::Internal, "not checked");
  {
    nb::gil_scoped_release released;
    checked = check(view.span());
  }
  const Checked c = value_or_raise(std::move(checked));
  const Layout& l = c.layout;
  auto array = filled_array(name_of(kDTypes, l.dtype), l.shape, [&](uint8_t* out) { return decode_checked(c, out, threads); });
  return {l, array};
}

// A bare buffer of compress_signal: the module's decoder and message, with the fault's class.
nb::object decode_bare_py(nb::handle data) {
  const ByteView view(data);
  BufferResult<wavelet::FloatBuffer> signal = std::unexpected(BufferError::invalid_header());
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

size_t frame_size_py(nb::handle prefix, const Layout& layout, uint64_t index) {
  return value_or_raise(frame_size(ByteView(prefix).span(), layout, index));
}

using Row = nb::ndarray<nb::ndim<1>, nb::c_contig, nb::device::cpu>;  // writable

// Chunk `index` of `layout`, from exactly its frame's bytes, into `out` (a 1-D array of the
// layout's type and the chunk's length, such as a row of a block being put together) or, when it
// is None, a new 1-D array. The frame is checked and decoded with the interpreter released.
nb::object decode_frame_py(nb::handle frame_bytes, const Layout& layout, uint64_t index, nb::object out) {
  const ByteView view(frame_bytes);
  Outcome<Frame> read = failure(Fault::Internal, "not read");
  {
    nb::gil_scoped_release released;
    read = read_frame(view.span(), layout, index);
  }
  const Frame frame = value_or_raise(std::move(read));
  if (frame.size != view.span().size()) {
    raise({Fault::Damaged, chunk_name(index, layout.rows()) + ": frame size mismatch"});
  }
  const auto decode = [&](uint8_t* to) { return decode_frame(frame, layout, index, to); };
  const std::string_view dtype = name_of(kDTypes, layout.dtype);
  if (out.is_none()) return filled_array(dtype, {frame.samples}, decode);
  Row row;
  // Never a converted copy: the samples must land in the caller's array.
  if (!nb::try_cast(out, row, /*convert=*/false)) {
    throw nb::type_error("out must be a writable, contiguous 1-D array");
  }
  const bool fits = with_element(layout.dtype, [&]<class T>(T) { return row.dtype() == nb::dtype<T>(); }) &&
                    row.shape(0) == frame.samples;
  if (!fits) {
    raise({Fault::InvalidSetting,
           "out must hold the chunk's " + std::to_string(frame.samples) + " " + std::string(dtype) + " samples"});
  }
  fill_released(static_cast<uint8_t*>(row.data()), decode);
  return out;
}

// A container opened for windows: its bytes (a buffer held for the object's life, or a file
// descriptor the caller keeps open) and its frame index.
class Opened {
 public:
  static std::unique_ptr<Opened> in_memory(nb::handle data) {
    auto opened = std::unique_ptr<Opened>(new Opened());
    if (PyObject_GetBuffer(data.ptr(), &opened->view_, PyBUF_SIMPLE) != 0) throw nb::python_error();
    opened->held_ = true;
    opened->source_ = Source::memory(
        {static_cast<const uint8_t*>(opened->view_.buf), static_cast<size_t>(opened->view_.len)});
    opened->index_frames();
    return opened;
  }

  static std::unique_ptr<Opened> in_file(int descriptor, uint64_t size) {
    auto opened = std::unique_ptr<Opened>(new Opened());
    opened->source_ = Source::file(descriptor, size);
    opened->index_frames();
    return opened;
  }

  ~Opened() {
    if (held_) PyBuffer_Release(&view_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  const Layout& layout() const { return index_.layout; }

  // Samples [start, stop) of `rows` as a new (rows, stop - start) array: the frames are read and
  // checked before the array is made, then decoded into it, with the interpreter released.
  nb::object read(const std::vector<uint64_t>& rows, uint64_t start, uint64_t stop, unsigned threads) const {
    Outcome<Window> window = failure(Fault::Internal, "not read");
    {
      nb::gil_scoped_release released;
      window = read_window(index_, source_, rows, start, stop);
    }
    const Window w = value_or_raise(std::move(window));
    return filled_array(name_of(kDTypes, index_.layout.dtype), {w.rows(), w.samples()},
                        [&](uint8_t* out) { return decode_window(w, out, threads); });
  }

 private:
  Opened() = default;

  void index_frames() {
    Outcome<FrameIndex> index = failure(Fault::Internal, "not indexed");
    {
      nb::gil_scoped_release released;
      index = container::index_frames(source_);
    }
    index_ = value_or_raise(std::move(index));
  }

  Py_buffer view_{};
  bool held_ = false;
  Source source_ = Source::memory({});
  FrameIndex index_;
};

// The HDF5 filter's cd_values for the settings' options and target.
std::vector<uint32_t> hdf5_parameters_py(const CoreSettings& s) {
  return hdf5::coding_words({s.container.options, s.container.engine, s.container.target});
}

// A field of the bare-buffer header a wavelet chunk holds; other engines' chunks have none.
template <class Field>
auto of_wavelet(Field field) {
  return [field](const ChunkInfo& c) -> std::optional<decltype(field(c))> {
    if (c.engine != Engine::Wavelet) return std::nullopt;
    return field(c);
  };
}

// The lattice a predictive chunk's integers lie on, as `info` shows it: "step 0.005" (times a
// gain), "step 1/200" (over a divisor), "step 5.035477226e-05, offset 1.6478851" (and an offset,
// "in float32" where the values were made in float32 arithmetic), "step 65536, offset 5"
// (integers); none for another engine's chunk, nor for samples coded as themselves.
std::optional<std::string> lattice_text(const ChunkInfo& c) {
  using predictive::Representation;
  if (c.engine != Engine::Predictive) return std::nullopt;
  auto number = [](double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 10).ptr;
    return std::string(text, end);
  };
  auto offset = [&](double v) { return v == 0 ? std::string() : ", offset " + number(v); };
  const predictive::Mapping& m = c.coding;
  switch (m.representation) {
    case Representation::ScaledMultiply:
      return "step " + number(m.factor);
    case Representation::ScaledDivide:
      return "step 1/" + number(m.factor);
    case Representation::FloatLattice:
      return "step " + number(m.factor) + offset(m.offset);
    case Representation::Float32Lattice:
      return "step " + number(m.factor) + offset(m.offset) + ", in float32";
    case Representation::IntegerLattice:
      return "step " + number(static_cast<double>(m.step)) + offset(m.offset);
    default:
      return std::nullopt;
  }
}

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
  m.attr("ENGINES") = codes(kEngineNames);
  nb::dict descriptions;
  for (const TargetRow& row : kTargets) descriptions[nb::str(row.name.data(), row.name.size())] = row.description;
  m.attr("TARGET_DESCRIPTIONS") = descriptions;
  m.attr("DEFAULT_CHUNK_SAMPLES") = kDefaultChunkSamples;
  m.attr("MAX_CHUNK_SAMPLES") = kMaxChunkSamples;
  m.attr("MAX_METADATA_BYTES") = kMaxMetadataBytes;
  m.attr("MAX_RANK") = kMaxRank;
  m.attr("FIXED_HEADER_SIZE") = kFixedHeaderSize;
  m.attr("VERSION") = container::kVersion;
  m.attr("FRAME_PREFIX_SIZE") = kFramePrefixSize;
  m.attr("HDF5_FILTER_ID") = hdf5::kFilterId;

  nb::class_<CoreSettings>(m, "Settings")
      .def(nb::new_([](nb::handle options, std::optional<std::string_view> target, double target_value,
                       uint64_t chunk_samples, std::optional<FillNumber> fill_value, std::string_view engine) {
             return make_settings(options, target, target_value, chunk_samples, fill_value, engine);
           }),
           nb::arg("options"), nb::arg("target") = nb::none(), nb::arg("target_value") = 0.0,
           nb::arg("chunk_samples") = kDefaultChunkSamples, nb::kw_only(), nb::arg("fill_value") = nb::none(),
           nb::arg("engine") = "auto")
      .def_prop_ro("method", [](const CoreSettings& s) { return name_of(kMethods, s.container.options.method); })
      .def_prop_ro("scale", [](const CoreSettings& s) { return s.container.options.scale; })
      .def_prop_ro("cutoff", [](const CoreSettings& s) { return name_of(kCutoffs, s.container.options.cutoff); })
      .def_prop_ro("coder", [](const CoreSettings& s) { return name_of(coder_names(), s.container.options.coder); })
      .def_prop_ro("quant_multiplier", [](const CoreSettings& s) { return s.container.options.quant_multiplier; })
      .def_prop_ro("target", [](const CoreSettings& s) { return target_name(s.container.target); })
      .def_prop_ro("target_value", [](const CoreSettings& s) { return s.container.target.value; })
      .def_prop_ro("chunk_samples", [](const CoreSettings& s) { return s.container.chunk_samples; })
      .def_prop_ro("engine", [](const CoreSettings& s) { return name_of(kEngineNames, s.container.engine); })
      .def_ro("fill_value", &CoreSettings::fill_value);

  nb::class_<Layout>(m, "Layout")
      .def_ro("version", &Layout::version)
      .def_prop_ro("dtype", [](const Layout& l) { return name_of(kDTypes, l.dtype); })
      .def_ro("shape", &Layout::shape)
      .def_ro("chunk_samples", &Layout::chunk_samples)
      .def_prop_ro("cutoff", [](const Layout& l) { return name_of(kCutoffs, static_cast<Cutoff>(l.cutoff)); })
      .def_prop_ro("target", [](const Layout& l) { return target_name(l.target); })
      .def_prop_ro("target_value", [](const Layout& l) { return l.target.value; })
      .def_prop_ro("engine", [](const Layout& l) { return name_of(kEngineNames, l.engine); })
      .def_prop_ro("fill_value", &fill_number)
      .def_prop_ro("metadata", [](const Layout& l) { return nb::bytes(l.metadata.data(), l.metadata.size()); });

  nb::class_<ChunkInfo>(m, "ChunkInfo")
      .def_ro("row", &ChunkInfo::row)
      .def_ro("block", &ChunkInfo::block)
      .def_ro("samples", &ChunkInfo::samples)
      .def_prop_ro("method", of_wavelet([](const ChunkInfo& c) {
                     return name_of(kMethods, *method_of_tag(c.header.method_tag));
                   }))
      .def_prop_ro("scale", of_wavelet([](const ChunkInfo& c) { return c.header.scale; }))
      .def_prop_ro("coder", of_wavelet([](const ChunkInfo& c) {
                     return name_of(coder_names(), static_cast<Coder>(c.header.coder));
                   }))
      .def_prop_ro("multiplier", of_wavelet([](const ChunkInfo& c) { return c.header.quant_multiplier; }))
      .def_prop_ro("engine", [](const ChunkInfo& c) { return name_of(kEngineNames, c.engine); })
      .def_prop_ro("lattice", &lattice_text)
      .def_ro("size", &ChunkInfo::size)
      .def_ro("gap_runs", &ChunkInfo::gap_runs)
      .def_ro("gap_samples", &ChunkInfo::gap_samples)
      .def_ro("filled", &ChunkInfo::filled)
      .def_ro("sentinels", &ChunkInfo::sentinels)
      .def_ro("sentinel_bits", &ChunkInfo::sentinel_bits);

  nb::class_<Opened>(m, "Opened")
      .def_static("in_memory", &Opened::in_memory, nb::arg("data"))
      .def_static("in_file", &Opened::in_file, nb::arg("descriptor"), nb::arg("size"))
      .def_prop_ro("layout", &Opened::layout)
      .def("read", &Opened::read, nb::arg("rows"), nb::arg("start"), nb::arg("stop"), nb::arg("threads") = 1);

  m.def("write_header", &write_header_py, nb::arg("dtype"), nb::arg("shape"), nb::arg("settings"), nb::arg("metadata"));
  m.def("encode_block", &encode_block_py, nb::arg("array"), nb::arg("block"), nb::arg("length"), nb::arg("settings"));
  m.def("encode_frame", &encode_frame_py, nb::arg("array"), nb::arg("block"), nb::arg("row"), nb::arg("length"),
        nb::arg("settings"));
  m.def("encode", &encode_py, nb::arg("rows"), nb::arg("shape"), nb::arg("settings"), nb::arg("metadata"),
        nb::arg("threads"));
  m.def("decode", &decode_py, nb::arg("data"), nb::arg("threads") = 1);
  m.def("decode_bare", &decode_bare_py, nb::arg("data"));
  m.def("describe", &describe_py, nb::arg("data"), nb::arg("verify"));
  m.def("header_size", &header_size_py, nb::arg("fixed"));
  m.def("read_header", &read_header_py, nb::arg("data"));
  m.def("frame_size", &frame_size_py, nb::arg("prefix"), nb::arg("layout"), nb::arg("index"));
  m.def("decode_frame", &decode_frame_py, nb::arg("frame"), nb::arg("layout"), nb::arg("index"),
        nb::arg("out") = nb::none());
  m.def("hdf5_parameters", &hdf5_parameters_py, nb::arg("settings"));
}
