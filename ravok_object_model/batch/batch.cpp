#include "ravok_object_model/batch/batch.hpp"

#include "ravok_object_model/core/base/exceptions.hpp"

namespace ravok_object_model::batch {

BatchRunResult run_batch(const BatchSpec& /*spec*/, const RunBatchOptions& /*options*/) {
  throw core::NotImplementedError("run_batch requires the batch executor, which this build does not include");
}

}  // namespace ravok_object_model::batch
