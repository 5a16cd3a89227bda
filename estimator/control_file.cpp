#include "control_file.h"

#include <cctype>
#include <stdexcept>

namespace estimator {

namespace {

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

template <class V>
int find_name(const V& v, const std::string& name) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (same_name(v[i].name, name)) return static_cast<int>(i);
  return -1;
}

}  // namespace

int control_file::find_parameter(const std::string& name) const { return find_name(parameters, name); }
int control_file::find_observation(const std::string& name) const {
  return find_name(observations, name);
}
int control_file::find_parameter_group(const std::string& name) const {
  return find_name(parameter_groups, name);
}
int control_file::find_observation_group(const std::string& name) const {
  return find_name(observation_groups, name);
}
int control_file::adjustable_count() const {
  int n = 0;
  for (const auto& p : parameters) n += p.adjustable() ? 1 : 0;
  return n;
}

control_file read_control_file(const std::string&) {
  throw std::logic_error("read_control_file: not yet implemented");
}

}  // namespace estimator
