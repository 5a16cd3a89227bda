#include "model_run.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <system_error>

#include "errors.h"
#include "instructions.h"
#include "platform.h"
#include "templates.h"
#include "text_input.h"

namespace estimator {

namespace {

namespace fs = std::filesystem;

std::string q(const std::string& s) { return "\"" + s + "\""; }

// A path from the control file as the operating system sees it from `dir`.
std::string in_directory(const std::string& dir, const std::string& given) {
  std::string p = platform::os_path(given);
  if (dir.empty() || (!p.empty() && p[0] == '/')) return p;
  return dir + "/" + p;
}

class files_impl : public model_files {
 public:
  files_impl(const control_file& cf, const std::string& wd);

  written_parameters write_values(const std::vector<double>& model_values) const override;

  // Template (index into templates) of each model input file, in control-file order.
  struct input_file {
    std::string given;  // as in the control file
    int tpl;
  };
  struct output_file {
    std::string given;
    std::vector<int> instructions;  // indices into instructions, in control-file order
  };

  bool precis_double = false, dpoint = true;
  std::vector<template_file> templates;
  std::vector<instruction_file> instructions;
  std::vector<input_file> inputs;
  std::vector<output_file> outputs;
  // Per parameter: the narrowest field holding it and where that field is.
  struct narrowest {
    int width = std::numeric_limits<int>::max();
    std::string file;
    int line = 0;
  };
  std::vector<narrowest> fields;
  std::vector<std::string> names;
};

files_impl::files_impl(const control_file& cf, const std::string& wd)
    : precis_double(cf.control.precis_double), dpoint(cf.control.dpoint) {
  for (const auto& p : cf.parameters) names.push_back(p.name);
  fields.resize(cf.parameters.size());
  // Each template and instruction file is parsed once, however many pairs name it.
  std::map<std::string, int> tpl_index, ins_index, out_index;
  for (const file_pair& pr : cf.templates) {
    std::string shown = platform::os_path(pr.control_file);
    auto [it, fresh] = tpl_index.emplace(shown, static_cast<int>(templates.size()));
    if (fresh) {
      std::string contents;
      if (!text::read_whole(platform::resolve(in_directory(wd, pr.control_file)), contents))
        throw load_error(shown, 0, "the template file cannot be opened; expected a readable file");
      templates.emplace_back(shown, contents, cf);
    }
    inputs.push_back({pr.model_file, it->second});
  }
  for (const template_file& t : templates)
    for (const auto& f : t.fields()) {
      narrowest& n = fields[static_cast<std::size_t>(f.parameter)];
      if (f.width < n.width) n = {f.width, t.name(), f.line};
    }
  for (std::size_t i = 0; i < cf.parameters.size(); ++i) {
    const parameter& p = cf.parameters[i];
    const narrowest& n = fields[i];
    if (n.line == 0)
      throw load_error(platform::os_path(cf.path), p.line,
                       "parameter " + q(p.name) +
                           " appears in no template file; expected it in at least one field");
    double v = p.model_value(p.parval1);
    if (!value_text(v, n.width, precis_double, dpoint))
      throw load_error(n.file, n.line,
                       "initial value " + message_number(v) + " of parameter " + q(p.name) +
                           " does not fit its field of width " + std::to_string(n.width) +
                           "; expected a wider field");
  }
  for (const file_pair& pr : cf.instructions) {
    std::string shown = platform::os_path(pr.control_file);
    auto [it, fresh] = ins_index.emplace(shown, static_cast<int>(instructions.size()));
    if (fresh) {
      std::string contents;
      if (!text::read_whole(platform::resolve(in_directory(wd, pr.control_file)), contents))
        throw load_error(shown, 0,
                         "the instruction file cannot be opened; expected a readable file");
      instructions.emplace_back(shown, contents, cf);
    } else {
      throw load_error(platform::os_path(cf.path), pr.line,
                       "instruction file " + q(shown) +
                           " is named a second time; expected each instruction file to read one "
                           "model output file");
    }
    std::string out_key = text::lower(platform::os_path(pr.model_file));
    auto [ot, ofresh] = out_index.emplace(out_key, static_cast<int>(outputs.size()));
    if (ofresh) outputs.push_back({pr.model_file, {}});
    outputs[static_cast<std::size_t>(ot->second)].instructions.push_back(it->second);
  }
  // Every observation is read exactly once over all instruction files.
  struct where {
    const instruction_file* file = nullptr;
    int line = 0;
  };
  std::vector<where> read_at(cf.observations.size());
  for (const instruction_file& f : instructions)
    for (const auto& r : f.readings()) {
      where& w = read_at[static_cast<std::size_t>(r.observation)];
      if (w.file)
        throw load_error(f.name(), r.line,
                         "observation " + q(cf.observations[static_cast<std::size_t>(r.observation)].name) +
                             " is read a second time (first in " + w.file->name() + ", line " +
                             std::to_string(w.line) + "); expected each observation read once");
      w = {&f, r.line};
    }
  for (std::size_t i = 0; i < read_at.size(); ++i)
    if (!read_at[i].file)
      throw load_error(platform::os_path(cf.path), cf.observations[i].line,
                       "observation " + q(cf.observations[i].name) +
                           " is read by no instruction file; expected every observation read "
                           "once");
}

written_parameters files_impl::write_values(const std::vector<double>& model_values) const {
  if (model_values.size() != names.size())
    throw run_error("internal: " + std::to_string(model_values.size()) + " model values for " +
                    std::to_string(names.size()) + " parameters");
  written_parameters w;
  w.texts.reserve(names.size());
  w.values.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const narrowest& n = fields[i];
    auto t = value_text(model_values[i], n.width, precis_double, dpoint);
    if (!t)
      throw run_error("value " + message_number(model_values[i]) + " of parameter " + q(names[i]) +
                      " does not fit its field of width " + std::to_string(n.width) +
                      " in template file " + n.file + ", line " + std::to_string(n.line));
    w.values.push_back(text_value(*t));
    w.texts.push_back(std::move(*t));
  }
  return w;
}

// Removes `given` and every file of the same directory whose name matches it without regard to
// letter case, so that a stale twin is never found by the case-insensitive lookup.
void remove_with_twins(const std::string& path) {
  fs::path p(path);
  std::string dir = p.parent_path().string();
  std::string name = p.filename().string();
  std::string real_dir = platform::resolve(dir.empty() ? "." : dir);
  std::error_code ec;
  for (fs::directory_iterator it(real_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (text::iequal(it->path().filename().string(), name)) {
      std::error_code rec;
      fs::remove(it->path(), rec);
    }
  }
}

bool write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  return static_cast<bool>(out);
}

class serial_runner : public model_runner {
 public:
  serial_runner(const control_file& cf, std::shared_ptr<const model_files> files, std::string wd)
      : commands_(cf.commands),
        nobs_(cf.observations.size()),
        files_(std::move(files)),
        impl_(dynamic_cast<const files_impl*>(files_.get())),
        wd_(std::move(wd)) {
    if (!impl_) throw std::invalid_argument("make_model_runner: model_files not from load_model_files");
  }

  std::vector<run_result> run_batch(const std::vector<run_request>& requests,
                                    bool stop_at_failure) override {
    std::vector<run_result> results;
    results.reserve(requests.size());
    bool stopped = false;
    for (const run_request& r : requests) {
      if (stopped) {
        results.emplace_back();
        continue;
      }
      results.push_back(run_one(r, ++calls_));
      if (!results.back().ok && stop_at_failure) stopped = true;
    }
    return results;
  }

  int calls() const override { return calls_; }

 private:
  run_result run_one(const run_request& r, int number) const;

  std::vector<std::string> commands_;
  std::size_t nobs_;
  std::shared_ptr<const model_files> files_;
  const files_impl* impl_;
  std::string wd_;
  int calls_ = 0;
};

run_result serial_runner::run_one(const run_request& r, int number) const {
  run_result res;
  res.started = true;
  res.run_number = number;
  const std::string run = "model run " + std::to_string(number) +
                          (r.label.empty() ? std::string() : " (" + r.label + ")");
  if (r.command < 1 || r.command > static_cast<int>(commands_.size()))
    throw run_error(run + ": model command " + std::to_string(r.command) + " does not exist");
  const std::string& command = commands_[static_cast<std::size_t>(r.command - 1)];

  written_parameters w = impl_->write_values(r.model_values);
  res.written_values = w.values;
  for (const auto& in : impl_->inputs) {
    std::string path = in_directory(wd_, in.given);
    if (!write_file(path, impl_->templates[static_cast<std::size_t>(in.tpl)].fill(w.texts))) {
      res.error = run + ": model input file " + platform::os_path(in.given) +
                  " cannot be written";
      return res;
    }
  }
  for (const auto& out : impl_->outputs) remove_with_twins(in_directory(wd_, out.given));

  res.exit_status = platform::run_shell(command, wd_);
  const std::string ended =
      "command " + q(command) + " ended with status " + std::to_string(res.exit_status);

  std::vector<double> values(nobs_, std::numeric_limits<double>::quiet_NaN());
  std::string contents, err;
  for (const auto& out : impl_->outputs) {
    const std::string shown = platform::os_path(out.given);
    std::string path = platform::resolve(in_directory(wd_, out.given));
    if (!text::read_whole(path, contents)) {
      res.error = run + ": model output file " + shown + " was not written (" + ended + ")";
      return res;
    }
    for (int k : out.instructions) {
      if (!impl_->instructions[static_cast<std::size_t>(k)].read(contents, shown, values, err)) {
        res.error = err + " (" + run + "; " + ended + ")";
        return res;
      }
    }
  }
  res.observations = std::move(values);
  res.ok = true;
  return res;
}

}  // namespace

std::shared_ptr<const model_files> load_model_files(const control_file& cf,
                                                    const std::string& working_directory) {
  return std::make_shared<files_impl>(cf, working_directory);
}

std::unique_ptr<model_runner> make_model_runner(const control_file& cf,
                                                std::shared_ptr<const model_files> files,
                                                const std::string& working_directory) {
  return std::make_unique<serial_runner>(cf, std::move(files), working_directory);
}

}  // namespace estimator
