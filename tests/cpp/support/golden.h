#pragma once

// Reader of reference results: those in tests/data/layers (written by
// tests/data/make_layer_goldens.py) and the network cases that
// tests/data/make_network_goldens.py writes at test time. A case file is
// ASCII header lines
//   int <name> <value>
//   tensor <name> <d0> [<d1> ...]
//   end
// followed by the little-endian float32 values of every tensor in header
// order.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvak/tensor/shape.h"
#include "morvak/tensor/strides.h"
#include "morvak/tensor/tensor.h"

namespace oxa::testing {

class Golden {
 public:
  struct Entry {
    morvak::Shape shape;
    std::vector<float> values;
  };

  // A case of tests/data/layers.
  explicit Golden(const std::string& case_name)
      : Golden(case_name, std::string(OXA_TEST_DATA_DIR) + "/layers/" + case_name + ".golden") {}

  Golden(const std::string& case_name, const std::string& path) : name_(case_name) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::string> order;
    for (std::string line; std::getline(in, line) && line != "end";) {
      std::istringstream words(line);
      std::string kind, name;
      words >> kind >> name;
      if (kind == "int") {
        words >> ints_[name];
      } else if (kind == "tensor") {
        std::vector<size_t> dims;
        for (size_t d; words >> d;) dims.push_back(d);
        tensors_[name].shape = morvak::Shape::from_dims(dims);
        order.push_back(name);
      } else {
        throw std::runtime_error(path + ": bad header line '" + line + "'");
      }
    }
    for (const std::string& name : order) {
      Entry& entry = tensors_[name];
      entry.values.resize(entry.shape.numel());
      in.read(reinterpret_cast<char*>(entry.values.data()),
              static_cast<std::streamsize>(entry.values.size() * sizeof(float)));
      if (!in) throw std::runtime_error(path + ": data ends inside " + name);
    }
  }

  const std::string& name() const { return name_; }
  int64_t integer(const std::string& key) const { return find(ints_, key); }
  bool flag(const std::string& key) const { return integer(key) != 0; }
  bool has(const std::string& key) const { return tensors_.count(key) != 0; }
  const Entry& entry(const std::string& key) const { return find(tensors_, key); }

  // A read-only contiguous view of a stored tensor, as a model's weight is.
  morvak::Tensor view(const std::string& key) const {
    const Entry& e = entry(key);
    return morvak::Tensor::borrowed(e.values.data(), e.values.size(), e.shape,
                                    morvak::Strides::contiguous(e.shape));
  }

 private:
  template <class Map>
  const typename Map::mapped_type& find(const Map& map, const std::string& key) const {
    const auto it = map.find(key);
    if (it == map.end()) throw std::runtime_error(name_ + ": no entry " + key);
    return it->second;
  }

  std::string name_;
  std::map<std::string, int64_t> ints_;
  std::map<std::string, Entry> tensors_;
};

// |actual − expected| ≤ abs + rel·|expected| for every element.
struct Tolerance {
  double abs;
  double rel;
};

// Expects `actual` to have the golden tensor's logical shape and, element by
// element in row-major order (through its strides), its values.
inline void expect_matches(const morvak::Tensor& actual, const Golden& golden,
                           const std::string& key, Tolerance tolerance) {
  SCOPED_TRACE(golden.name() + ": " + key);
  const Golden::Entry& expected = golden.entry(key);
  const auto have = actual.shape();
  const auto want = expected.shape.logical();
  ASSERT_EQ(std::vector<size_t>(have.begin(), have.end()),
            std::vector<size_t>(want.begin(), want.end()));
  const auto& n = actual.padded_shape().sizes;
  size_t k = 0;
  size_t mismatches = 0;
  for (size_t i0 = 0; i0 < n[0]; ++i0) {
    for (size_t i1 = 0; i1 < n[1]; ++i1) {
      for (size_t i2 = 0; i2 < n[2]; ++i2) {
        for (size_t i3 = 0; i3 < n[3]; ++i3, ++k) {
          const double e = expected.values[k];
          const double a = actual.at(i0, i1, i2, i3);
          if (std::abs(a - e) <= tolerance.abs + tolerance.rel * std::abs(e)) continue;
          if (++mismatches <= 5) {
            ADD_FAILURE() << "element " << k << " is " << a << ", expected " << e;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace oxa::testing
