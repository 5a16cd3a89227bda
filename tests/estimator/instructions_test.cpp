// Instruction files: a table of instruction forms against model output lines, the load checks,
// and the instruction file of a real PEST run against its residuals file.
#include "instructions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "control_file.h"
#include "errors.h"
#include "test_support.h"

namespace pest {
namespace {

problem observations(int n) {
  problem cf;
  cf.control_path = "case.pst";
  for (int i = 1; i <= n; ++i) {
    observation o;
    o.name = std::to_string(i);
    o.name.insert(0, 1, 'o');
    cf.observations.push_back(o);
  }
  return cf;
}

struct form_row {
  const char* what;
  const char* instructions;  // after "pif ~\n"
  const char* output;
  std::map<int, double> expected;  // observation index -> value
};

const form_row kForms[] = {
    {"line advance, non-fixed",
     "l1 !o1!\nl2 !o2!\n",
     "1.5\nx\n  -2.25E+01 tail\n",
     {{0, 1.5}, {1, -22.5}}},
    {"tab before non-fixed", " l1\t!o1!\n", "\t 7\n", {{0, 7}}},
    {"several on one line", "l1 !o1! !dum! !o2!\n", "1 2 3\n", {{0, 1}, {1, 3}}},
    {"fixed, trimmed", "l1 [o1]3:8\n", "ab  4.5 cd\n", {{0, 4.5}}},
    {"fixed past line end", "l1 [o1]3:20\n", "ab 4.5\n", {{0, 4.5}}},
    // The field stops at the end of the line: the widest columns cost no more than the line.
    {"fixed to the largest column", "l1 [o1]1:2147483647\n", "4.5\n", {{0, 4.5}}},
    {"semi-fixed cuts the sign", "l1 (o1)4:11\n", "  -1.500000\n", {{0, 1.5}}},
    {"semi-fixed in an exponent", "l1 (o1)4:11\n", "  5.0000001E-02\n", {{0, 0.0000001e-2}}},
    {"semi-fixed runs past c2", "l1 (o1)2:3\n", " 123456 7\n", {{0, 123456}}},
    {"commas separate values",
     "l1 [o1]7:15 [o2]17:24\n",
     "    0,50.00000,15.00000\n",
     {{0, 50}, {1, 5}}},
    {"comma after non-fixed", "l1 !o1! !o2!\n", "3.5,4.5\n", {{0, 3.5}, {1, 4.5}}},
    {"primary marker", "~head 2~ !o1!\n", "head 1 9\nhead 2 8\n", {{0, 8}}},
    {"primary then line advance", "~start~\nl2 !o1!\n", "a\nstart\nb\n6\n", {{0, 6}}},
    {"secondary marker", "l1 ~=~ !o1! ~=~ !o2!\n", "a = 1 b = 2\n", {{0, 1}, {1, 2}}},
    {"secondary marker bounds a number", "l1 !o1! ~kg~ !o2!\n", "12.5kg 3\n", {{0, 12.5}, {1, 3}}},
    {"secondary marker re-search", "~row~ ~x=~ !o1!\n", "row y=1\nrow x=4\n", {{0, 4}}},
    {"marker with blanks", "~a b~ !o1!\n", "a b 9\n", {{0, 9}}},
    {"continuation", "l1 !o1!\n& !o2!\n", "1 2\n", {{0, 1}, {1, 2}}},
    {"whitespace", "l1 w !o1!\n", "label    5\n", {{0, 5}}},
    {"whitespace then fixed", "l1 w [o1]7:8\n", "x     17\n", {{0, 17}}},
    {"tab", "l1 t6 !o1!\n", "12345 6 7\n", {{0, 6}}},
    {"D exponent and sign exponent",
     "l1 !o1! !o2!\n",
     "1.5D+03 2.5-100\n",
     {{0, 1500}, {1, 2.5e-100}}},
    {"blank instruction lines skipped", "\nl1 !o1!\n\n", "4\n", {{0, 4}}},
    {"CR LF output", "l1 !o1!\nl1 !o2!\n", "1\r\n2\r\n", {{0, 1}, {1, 2}}},
    {"names without regard to case", "l1 !O1!\n", "8\n", {{0, 8}}},
};

TEST(Instructions, Forms) {
  problem cf = observations(2);
  for (const form_row& r : kForms) {
    std::vector<double> values(2, NAN);
    std::string error;
    try {
      instruction_file ins("out.ins", std::string("pif ~\n") + r.instructions, cf);
      ASSERT_TRUE(ins.read(r.output, "out.dat", values, error)) << r.what << ": " << error;
    } catch (const load_error& e) {
      ADD_FAILURE() << r.what << ": " << e.what();
      continue;
    }
    for (const auto& [k, v] : r.expected)
      EXPECT_EQ(values[static_cast<std::size_t>(k)], v) << r.what << ", observation " << k + 1;
  }
}

struct failure_row {
  const char* what;
  const char* instructions;
  const char* output;
  const char* message;  // the error, instruction file line included
};

const failure_row kFailures[] = {
    {"advance past end", "l1 !o1!\nl2 !o2!\n", "1\n2\n",
     "out.ins, line 3: line advance \"l2\" runs past the end of model output file out.dat (2 "
     "lines)"},
    {"primary not found", "~end~ !o1!\n", "a\nb\n",
     "out.ins, line 2: primary marker \"end\" not found after line 0 of model output file out.dat"},
    {"secondary not found", "l1 ~=~ !o1!\n", "a 1\n",
     "out.ins, line 2: secondary marker \"=\" not found on line 1 of model output file out.dat"},
    {"secondary re-search fails", "~row~ ~x=~ !o1!\n", "row y=1\nrow z=2\n",
     "out.ins, line 2: secondary marker \"x=\" not found on line 1 or on any later line holding "
     "primary marker \"row\" of model output file out.dat"},
    {"no number at line end", "l1 !o1! !o2!\n", "1\n",
     "out.ins, line 2: observation \"o2\" (non-fixed): no number found on line 1 of model output "
     "file out.dat"},
    {"not a number", "l1 !o1!\n", "abc\n",
     "out.ins, line 2: observation \"o1\" (non-fixed): \"abc\" on line 1 of model output file "
     "out.dat is not a number"},
    {"NaN", "l1 !o1!\n", "NaN\n",
     "out.ins, line 2: observation \"o1\" (non-fixed): \"NaN\" on line 1 of model output file "
     "out.dat is not a number"},
    {"Infinity", "l1 !o1!\n", "Infinity\n",
     "out.ins, line 2: observation \"o1\" (non-fixed): \"Infinity\" on line 1 of model output "
     "file out.dat is not a number"},
    {"embedded blank in fixed field", "l1 [o1]1:5\n", "1 2  \n",
     "out.ins, line 2: observation \"o1\" (fixed): \"1 2\" on line 1 of model output file out.dat "
     "is not a number"},
    {"blank fixed field", "l1 [o1]1:5\n", "       9\n",
     "out.ins, line 2: observation \"o1\" (fixed): columns 1 to 5 are blank on line 1 of model "
     "output file out.dat"},
    {"fixed before the cursor", "l1 !o1! [o2]2:3\n", "123 4\n",
     "out.ins, line 2: observation \"o2\" (fixed): columns 2 to 3 start at or before column 3, "
     "already read, on line 1 of model output file out.dat"},
    {"semi-fixed blank", "l1 (o1)1:3\n", "    7\n",
     "out.ins, line 2: observation \"o1\" (semi-fixed): columns 1 to 3 are blank on line 1 of "
     "model output file out.dat"},
    {"whitespace finds no blank", "l1 w !o1!\n", "abc\n",
     "out.ins, line 2: instruction \"w\" finds no blank after column 0 on line 1 of model output "
     "file out.dat"},
    {"whitespace at line end", "l1 w !o1!\n", "abc   \n",
     "out.ins, line 2: instruction \"w\" finds only blanks after column 0 on line 1 of model "
     "output file out.dat"},
    {"tab backwards", "l1 !o1! t2 !o2!\n", "123 4\n",
     "out.ins, line 2: tab \"t2\" would move back from column 3 on line 1 of model output file "
     "out.dat"},
    {"empty output", "l1 !o1!\n", "",
     "out.ins, line 2: line advance \"l1\" runs past the end of model output file out.dat (0 "
     "lines)"},
};

TEST(Instructions, ReadFailures) {
  problem cf = observations(2);
  for (const failure_row& r : kFailures) {
    instruction_file ins("out.ins", std::string("pif ~\n") + r.instructions, cf);
    std::vector<double> values(2, NAN);
    std::string error;
    EXPECT_FALSE(ins.read(r.output, "out.dat", values, error)) << r.what;
    EXPECT_EQ(error, r.message) << r.what;
  }
}

TEST(Instructions, LoadChecks) {
  problem cf = observations(2);
  struct row {
    const char* contents;
    int line;
    const char* message;
  } rows[] = {
      {"", 1, "the instruction file is empty; expected \"pif X\" on line 1"},
      {"pif !\nl1 !o1!\n", 1,
       "found \"pif !\"; expected \"pif\", one blank and a marker delimiter that is not a letter, "
       "digit, blank or one of ! [ ] ( ) : &"},
      {"ptf ~\n", 1,
       "found \"ptf ~\"; expected \"pif\", one blank and a marker delimiter that is not a letter, "
       "digit, blank or one of ! [ ] ( ) : &"},
      {"pif ~\nl1 !o1!\nl1 !o3!\n", 3, "observation \"o3\" is not defined in the control file"},
      {"pif ~\nl1 x\n", 2,
       "unknown instruction \"x\"; expected a marker, lN, tN, w, &, [obs]c1:c2, (obs)c1:c2 or "
       "!obs!"},
      {"pif ~\nl0 !o1!\n", 2,
       "line advance \"l0\"; expected l followed by a whole number of 1 or more"},
      {"pif ~\nl1 t0 !o1!\n", 2, "tab \"t0\"; expected t followed by a whole number of 1 or more"},
      {"pif ~\nl1 [o1]5:3\n", 2,
       "observation item \"[o1]5:3\" has no valid columns; expected c1:c2 with 1 <= c1 <= c2"},
      {"pif ~\nl1 [o1]0:3\n", 2,
       "observation item \"[o1]0:3\" has no valid columns; expected c1:c2 with 1 <= c1 <= c2"},
      {"pif ~\nl1 (o1)\n", 2,
       "observation item \"(o1)\" has no valid columns; expected c1:c2 with 1 <= c1 <= c2"},
      {"pif ~\nl1 [dum]1:3\n", 2,
       "dummy observation \"[dum]1:3\" in fixed or semi-fixed form; expected \"dum\" only as a "
       "non-fixed observation"},
      {"pif ~\nl1 !o1\n", 2, "observation item \"!o1\" is not closed; expected \"!\""},
      {"pif ~\nl1 ~abc\n", 2, "marker starting in column 4 is not closed; expected a second \"~\""},
      {"pif ~\n!o1!\n", 2,
       "the line starts with \"!o1!\"; expected a primary marker, a line advance or \"&\" first"},
      {"pif ~\n&\n", 2, "\"&\" on the first instruction line continues nothing"},
      {"pif ~\nl1 & !o1!\n", 2,
       "\"&\" stands after the first item; expected it only as the first item"},
  };
  for (const auto& r : rows) {
    try {
      instruction_file ins("G01/W01/out.tpl", r.contents, cf);
      ADD_FAILURE() << "accepted: " << r.contents;
    } catch (const load_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "pest: error: G01/W01/out.tpl, line " + std::to_string(r.line) + ": " + r.message);
    }
  }
}

TEST(Instructions, OutputNumbers) {
  struct row {
    const char* text;
    bool ok;
    double v;
  } rows[] = {{"5", true, 5},           {".5", true, 0.5},
              {"-1.", true, -1},        {"+2e3", true, 2000},
              {"2.0d-3", true, 0.002},  {"1.5-100", true, 1.5e-100},
              {"1.5+10", true, 1.5e10}, {"1E", false, 0},
              {"e5", false, 0},         {".", false, 0},
              {"1.2.3", false, 0},      {"nan", false, 0},
              {"inf", false, 0},        {"1e999", false, 0},
              {"12a", false, 0},        {"", false, 0}};
  for (const auto& r : rows) {
    double v = 0;
    EXPECT_EQ(output_number(r.text, v), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(v, r.v) << r.text;
    }
  }
}

// Every written form of many values, short and long, tiny and huge, converts to the correctly
// rounded double: the C library's strtod (on the text with any D exponent letter or bare
// exponent sign written as E) is the reference.
TEST(Instructions, OutputNumbersAreCorrectlyRounded) {
  std::mt19937_64 gen(12);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  const char* const formats[] = {"%.*g", "%.*e", "%.*f", "%.*E"};
  for (int i = 0; i < 20000; ++i) {
    const double x = std::pow(10.0, exponent(gen)) * (gen() % 2 ? -1 : 1);
    const int precision = static_cast<int>(gen() % 20);
    char buf[512];
    std::snprintf(buf, sizeof buf, formats[i % 4], precision, x);
    std::string text = buf;
    if (i % 7 == 0 && text.find('e') != std::string::npos) text[text.find('e')] = 'D';
    if (i % 11 == 0) text = "000" + text.substr(text[0] == '-');  // leading zeros
    std::string reference = text;
    for (char& c : reference)
      if (c == 'D') c = 'e';
    double v = 0;
    ASSERT_TRUE(output_number(text, v)) << text;
    EXPECT_EQ(v, std::strtod(reference.c_str(), nullptr)) << text;
  }
  // Halfway cases and the edge of the one-rounding range.
  for (const char* t :
       {"9007199254740993", "9007199254740992e-22", "1e22", "1e23", "123456789012345678901234",
        "0.1", "2.2250738585072014e-308", "4.9406564584124654e-324", "-0", "-0.0e5",
        "0.000000000000000000000000001", "17976931348623157e292"}) {
    double v = 0;
    ASSERT_TRUE(output_number(t, v)) << t;
    EXPECT_EQ(v, std::strtod(t, nullptr)) << t;
    EXPECT_EQ(std::signbit(v), std::signbit(std::strtod(t, nullptr))) << t;
  }
}

using wlcal_test::read_bytes;

// out.ins applied to out.txt gives the "Modelled" column of the residuals file of the same
// PEST run, all 122 values.
TEST(Instructions, RealInstructionFileGivesTheModelledColumn) {
  std::string dir = std::string(WLCAL_FIXTURES) + "/pest14/";
  problem cf = read_control_file(dir + "pestest.pst");
  instruction_file ins("out.ins", read_bytes(dir + "out.ins"), cf);
  std::vector<double> values(cf.observations.size(), NAN);
  std::string error;
  ASSERT_TRUE(ins.read(read_bytes(dir + "out.txt"), "out.txt", values, error)) << error;
  std::istringstream res(read_bytes(dir + "pestest.res"));
  std::string line;
  std::getline(res, line);  // heading
  int compared = 0;
  while (std::getline(res, line)) {
    std::istringstream f(line);
    std::string name, group;
    double measured = 0, modelled = 0;
    if (!(f >> name >> group >> measured >> modelled)) continue;
    int k = cf.find_observation(name);
    ASSERT_GE(k, 0) << name;
    EXPECT_EQ(values[static_cast<std::size_t>(k)], modelled) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 122);
}

// The quick path against the item-by-item reader: the same result, the same message, the same
// doubles bit for bit, for output that the quick path takes and for every irregularity it
// leaves to the item-by-item reader.
struct both_ways {
  bool ok = false;
  std::string error;
  std::vector<double> values;
};

both_ways read_quick(const instruction_file& ins, std::string_view output, std::size_t n) {
  both_ways r;
  r.values.assign(n, NAN);
  r.ok = ins.read(output, "out.dat", r.values, r.error);
  return r;
}
both_ways read_slow(const instruction_file& ins, std::string_view output, std::size_t n) {
  both_ways r;
  r.values.assign(n, NAN);
  r.ok = ins.read_item_by_item(output, "out.dat", r.values, r.error);
  return r;
}

// Same outcome; on success the same bits in every value.
void expect_same(const both_ways& quick, const both_ways& slow, const std::string& what) {
  ASSERT_EQ(quick.ok, slow.ok) << what << "\n  item by item: " << slow.error;
  EXPECT_EQ(quick.error, slow.error) << what;
  if (!slow.ok) return;
  for (std::size_t i = 0; i < slow.values.size(); ++i) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &quick.values[i], sizeof a);
    std::memcpy(&b, &slow.values[i], sizeof b);
    EXPECT_EQ(a, b) << what << ", observation " << i + 1 << ": " << std::hexfloat << quick.values[i]
                    << " against " << slow.values[i] << std::defaultfloat;
  }
}

TEST(Instructions, QuickPathReadsAsItemByItem) {
  problem cf = observations(3);
  // The driver's form first, then every other item the quick path takes.
  const char* const instruction_sets[] = {
      " l1\t!o1!\n l1\t!o2!\n l1\t!o3!\n",      "l1 !o1! !dum! !o2!\nl2 !o3!\n",
      "l1 [o1]1:8 (o2)9:12\n& !o3!\n",          "l1 w !o1! t20 !o2!\nl1 (o3)3:5\n",
      "l1\nl1 !o1!\n&\tw [o2]10:15\nl1 !o3!\n",
  };
  // The model's own records first, then forms the quick path converts, forms it leaves to the
  // general conversion, and every irregularity.
  const char* const outputs[] = {
      "   5.649262    \r\n  9.9999998E-03\r\n   3.636058    \r\n   1.0 2.0 3.0  \r\n",
      "   5.649262    \n  9.9999998E-03\n   3.636058    \n   1.0 2.0 3.0  \n",
      "1 2 3 4 5 6\n7 8 9 10 11 12\n13 14 15 16 17 18\n19 20 21 22 23 24\n",
      "-0 +0.5 -.25e+2 7.\n1E22 1e-22 123456789012345 0e999\n 1,2,3,4\t5\t6\n0.5 0.25 1 1\n",
      "1\r\n2\r\n3\r\n4\r\n",
      // Past the one-rounding range: 16 and more digits (the first two rounded twice would be
      // off by one unit in the last place), powers beyond 10^22, D and bare-sign exponents.
      "99180.10360366969 7083340984143366.6 0.30000000000000004\n1e23 5e-324 1.5D+03\n"
      "2.5-100 1.5+10 1e-400\n12345678901234567890123 1 1\n",
      "000000000000000001 0.0000000000000000000000123 1 1\n7 7 7 7\n7 7 7 7\n7 7 7 7\n",
      // Eight digits and more before or after the point, and the longest form taken at once.
      "12345678.25 123456789.5 0.12345678 0.123456789\n"
      "1234567.1234567 -1234567.12345678 +7654321.7654321e-9 1234567.12345678E+3\n"
      "99999999 .99999999 -0.00000001 9999999.9999999\n1 2 3 4\n",
      // Irregular: not numbers, NaN, a number too large, blanks only, a short file, no LF at the
      // end, an empty file.
      "abc\n1\n2\n3\n",
      "1.5x 2 3\n4 5 6\n7 8 9\n",
      "NaN 1 2\nInfinity 3 4\n5 6 7\n8 9 10\n",
      "1e999 1 2\n3 4 5\n6 7 8\n9 10 11\n",
      "    \n   \n  \n \n",
      "1\n2\n",
      "1 2 3\n4 5 6\n7 8 9\n10 11 12",
      "",
      "1e 2 3\n4 5 6\n7 8 9\n10 11 12\n",
      "1E1000000000001 -1.5E-0000000000000000001 1e0001 2E+999\n1 2 3 4\n5 6 7 8\n9 1 2 3\n",
      "- 2 3\n. 5 6\n7 8 9\n10 11 12\n",
      "1 2\r3\r\n4 5 6\r\n7 8 9\r\n\r\n",
      "1,,2 3\n,4, 5 6\n7 8 9\n10 11 12\n",
  };
  for (const char* set : instruction_sets) {
    instruction_file ins("out.ins", std::string("pif ~\n") + set, cf);
    ASSERT_TRUE(ins.has_quick_steps()) << set;
    for (const char* out : outputs)
      // As it stands, and with a tail of blank lines: numbers near the end of the file are
      // converted otherwise than those followed by more text.
      for (const std::string& output : {std::string(out), out + std::string(24, '\n')})
        expect_same(read_quick(ins, output, 3), read_slow(ins, output, 3),
                    std::string("instructions:\n") + set + "output:\n" + output);
  }
  EXPECT_FALSE(
      instruction_file("out.ins", "pif ~\n~a~ !o1!\nl1 !o2! !o3!\n", cf).has_quick_steps());
}

// Random output of numbers, words and separators read by random instruction lines of the quick
// path's items, both ways.
TEST(Instructions, QuickPathReadsAsItemByItemOnRandomOutput) {
  const std::size_t n = 8;
  problem cf = observations(static_cast<int>(n));
  std::mt19937 gen(29);
  const auto pick = [&](int k) { return static_cast<int>(gen() % static_cast<unsigned>(k)); };
  const char* const pieces[] = {
      "5.649262", "9.9999998E-03",     "-0.5", "+12", "1e22", "1e23", "1.5D3", "2.5-7",  "0", "x",
      "1,5",      "12345678901234567", ".",    "-",   "7.",   ".25",  "1e-3",  "3.0e+00"};
  const char* const blanks[] = {" ", "  ", "\t", ",", " , "};
  int quick_read = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string output;
    const int rows = 1 + pick(6);
    for (int r = 0; r < rows; ++r) {
      const int fields = pick(5);
      for (int f = 0; f < fields; ++f) {
        output += blanks[pick(5)];
        output += pieces[pick(18)];
      }
      if (pick(3) == 0) output += "   ";
      if (r + 1 < rows || pick(2)) output += pick(2) ? "\r\n" : "\n";
    }
    std::string instructions = "pif ~\n";
    std::size_t next_obs = 1;
    while (next_obs <= n && pick(4) != 0) {
      instructions += 'l';
      instructions += std::to_string(pick(3) ? 1 : 1 + pick(2));
      for (int items = 1 + pick(3); items > 0 && next_obs <= n; --items) {
        const std::string o = std::to_string(next_obs);
        const int c1 = 1 + pick(20), c2 = c1 + pick(12);
        const std::string columns = std::to_string(c1) + ':' + std::to_string(c2);
        switch (pick(7)) {
          case 0:
            instructions.append(" [o").append(o).append("]").append(columns);
            ++next_obs;
            break;
          case 1:
            instructions.append(" (o").append(o).append(")").append(columns);
            ++next_obs;
            break;
          case 2:
            instructions += " w";
            break;
          case 3:
            instructions.append(" t").append(std::to_string(c1));
            break;
          case 4:
            instructions += " !dum!";
            break;
          default:
            instructions.append(" !o").append(o).append("!");
            ++next_obs;
        }
      }
      instructions += "\n";
    }
    instruction_file ins("out.ins", instructions, cf);
    const both_ways slow = read_slow(ins, output, n);
    quick_read += slow.ok;
    expect_same(read_quick(ins, output, n), slow,
                "instructions:\n" + instructions + "output:\n" + output);
    if (HasFailure()) return;
  }
  // Both outcomes came up often.
  EXPECT_GT(quick_read, 300);
  EXPECT_LT(quick_read, 2700);
}

}  // namespace
}  // namespace pest
