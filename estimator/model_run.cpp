#include "model_run.h"

#include <stdexcept>

namespace estimator {

std::shared_ptr<const model_files> load_model_files(const control_file&, const std::string&) {
  throw std::logic_error("load_model_files: not yet implemented");
}

std::unique_ptr<model_runner> make_model_runner(const control_file&,
                                                std::shared_ptr<const model_files>,
                                                const std::string&) {
  throw std::logic_error("make_model_runner: not yet implemented");
}

}  // namespace estimator
