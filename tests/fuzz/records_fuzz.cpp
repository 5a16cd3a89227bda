// libFuzzer target for the record readers: read_free, read_fixed and read_free_from_text.
//
// An input is a recipe followed by the bytes of a file. Recipe: byte 0 chooses the reader (bit
// 0: fixed width) and the number of targets (bits 1-3, plus one); each following byte describes
// one target (kind in bits 0-1: integer, real, text; width, decimals or text length from the
// rest). The file is read call after call until a read stops the program (end of file or bad
// input) or 64 calls have been made. Any other exception, a text field of the wrong length, or
// a sanitizer report is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "text_records.h"

namespace {

const std::string& scratch_file() {
  static const std::string path = [] {
    auto dir =
        std::filesystem::temp_directory_path() / ("wlcal_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / "input.dat").string();
  }();
  return path;
}

struct recipe {
  bool fixed = false;
  std::string layout_text = "(";
  std::vector<char> kinds;
  std::vector<std::size_t> lengths;
};

recipe make_recipe(const std::uint8_t* data, std::size_t size, std::size_t& used) {
  recipe r;
  used = 0;
  if (size == 0) {
    r.layout_text = "()";
    return r;
  }
  r.fixed = data[0] & 1;
  const std::size_t n = 1 + ((data[0] >> 1) & 7);
  used = 1;
  for (std::size_t k = 0; k < n && used < size; ++k, ++used) {
    const std::uint8_t b = data[used];
    const int w = 1 + ((b >> 2) & 15);
    if (k) r.layout_text += ",";
    switch (b & 3) {
      case 0:
        r.kinds.push_back('i');
        r.lengths.push_back(0);
        r.layout_text += "I" + std::to_string(w);
        break;
      case 1:
        r.kinds.push_back('r');
        r.lengths.push_back(0);
        r.layout_text += "F" + std::to_string(w) + "." + std::to_string((b >> 6) & 3);
        break;
      default: {
        r.kinds.push_back('t');
        // Lengths around the 2048-character value limit now and then.
        const std::size_t len = (b & 0x80) ? 2040 + ((b >> 2) & 15) : 1 + ((b >> 2) & 31);
        r.lengths.push_back(len);
        r.layout_text += (b & 0x40) ? "A" : "A" + std::to_string(w);
      }
    }
  }
  r.layout_text += ")";
  return r;
}

struct targets {
  explicit targets(const recipe& r)
      : ints(r.kinds.size()), reals(r.kinds.size()), texts(r.kinds.size()) {
    for (std::size_t k = 0; k < r.kinds.size(); ++k) {
      if (r.kinds[k] == 'i')
        list.emplace_back(&ints[k]);
      else if (r.kinds[k] == 'r')
        list.emplace_back(&reals[k]);
      else {
        texts[k] = records::fit("", r.lengths[k]);
        list.emplace_back(records::text(texts[k], r.lengths[k]));
      }
    }
  }
  void check(const recipe& r) const {
    for (std::size_t k = 0; k < r.kinds.size(); ++k)
      if (r.kinds[k] == 't' && texts[k].size() != r.lengths[k]) std::abort();
  }
  std::vector<std::int32_t> ints;
  std::vector<float> reals;
  std::vector<std::string> texts;
  std::vector<records::target> list;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t used = 0;
  const recipe r = make_recipe(data, size, used);
  const std::string bytes(reinterpret_cast<const char*>(data) + used, size - used);
  {
    std::FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  targets t(r);
  try {
    const records::layout fmt(r.layout_text);
    auto file = records::open_text(scratch_file(), records::open_mode::keep_or_create);
    for (int call = 0; call < 64; ++call) {
      if (r.fixed) {
        records::read_fixed(file, fmt, std::span<const records::target>(t.list));
      } else {
        records::read_free(file, std::span<const records::target>(t.list));
      }
      t.check(r);
    }
  } catch (const records::stop_error&) {
    t.check(r);
  }
  try {
    const std::string first = bytes.substr(0, bytes.find('\n'));
    records::read_free_from_text(first, std::span<const records::target>(t.list), "fuzz input");
  } catch (const records::stop_error&) {
  }
  t.check(r);
  return 0;
}
