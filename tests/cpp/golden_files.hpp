// Writing a golden file only where none exists, for the tools that add golden streams.
#pragma once

#include <cstdio>
#include <filesystem>

namespace tidewell::testing {

// Opens for writing only a file that does not exist yet ("x": fails if it does).
inline bool write_new(const std::filesystem::path& path, const void* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace tidewell::testing
