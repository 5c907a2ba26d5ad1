#include "morvak/tensor/ops/copy.h"

#include "morvak/tensor/iter.h"

namespace oxa::morvak {

void copy_into(Tensor& dst, const Tensor& src) {
  update_pairwise(dst, src, [](float, float value) { return value; });
}

}  // namespace oxa::morvak
