#pragma once
// A whole file's bytes, read in one read: a copy through stream iterators
// costs calls per byte in the unoptimised test programs.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

// Empty where the file is missing or empty.
inline std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();  // -1 where it did not open
  if (size <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(size_t(in.gcount()));
  return bytes;
}

}  // namespace testsupport
