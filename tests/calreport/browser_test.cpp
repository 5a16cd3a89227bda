// The example study's report in a real browser: the example study (examples/study), with the
// levels of G01/W02 made to jump up and down by 3 m every day, which the model cannot follow, is
// calibrated by calrun with the project's estimator and model (found on PATH, as a user has
// them), the program calreport writes its page and its table of the wells, and headless Chromium
// loads the page. Checked: the page loads without a console message of any kind (script errors,
// and any fetch the page's content security policy refuses, are console messages), its script
// has run, the overview has one row per case, worst first, so the poor fit G01/W02 comes first
// with its badge and reason, every overview column lies inside an 800-pixel window, the
// overview sorts on the address's request, the study-wide charts are drawn and every case has
// its seven charts, every well on the study-wide charts has its hover and link, the page needs
// no sideways scrolling at 640, 800 and 1400 pixels while its wide charts grow with the window,
// and a page opened at a well's anchor shows that well. The table of the wells and the long
// tables are read back with Python's csv module against the case files. Screenshots at 1400 and
// 800 pixels and at an anchor, and the page, are kept under the build tree as artefacts
// (tests/calreport/artefacts/).
//
// Skipped, saying so, when no chromium is on PATH (scripts/setup.sh installs Debian's package).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"
#include "workspace.h"

namespace {

namespace fs = std::filesystem;
using calsum_test::read_bytes;

std::string find_on_path(const std::vector<std::string>& names) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const std::string& n : names) {
      const fs::path p = fs::path(dir) / n;
      if (!dir.empty() && fs::is_regular_file(p) && access(p.c_str(), X_OK) == 0) return p.string();
    }
  }
  return "";
}

// The browser, headless and kept from the network's background services, with a fresh profile.
// Its sandbox cannot start for root, so only a root session turns it off.
std::string browser_command(const std::string& chromium, const fs::path& profile) {
  std::string cmd = "timeout 120 '" + chromium +
                    "' --headless --disable-gpu --disable-quic --no-first-run"
                    " --disable-background-networking --disable-component-update --disable-sync"
                    " --user-data-dir='" +
                    profile.string() + "'";
  if (geteuid() == 0) cmd += " --no-sandbox";
  return cmd;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rewrites the well level in word `column` (from 0) of every row after the two heading lines:
// 5 and 8 on alternate rows.
void make_levels_jump(const fs::path& gauge_data, std::size_t column) {
  std::ifstream in(gauge_data, std::ios::binary);
  std::string out, line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n >= 2) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      if (w.size() > column) w[column] = n % 2 ? "8.0" : "5.0";
      line.clear();
      for (const std::string& x : w) line += " " + x;
      line += "\r";
    }
    out += line + "\n";
  }
  in.close();
  std::ofstream(gauge_data, std::ios::binary) << out;
}

// Console messages in a browser log.
std::string console_lines(const std::string& log) {
  std::string lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.find(":CONSOLE") != std::string::npos) lines += line + "\n";
  return lines;
}

// The width in pixels of the page's first wide chart, as its script measured it (0 if none).
int wide_chart_width(const std::string& dom) {
  std::smatch m;
  return std::regex_search(dom, m, std::regex("data-wide-chart=\"([0-9]+)\"")) ? std::stoi(m[1])
                                                                               : 0;
}

TEST(CalreportBrowser, ExampleStudyReportLoadsWithEveryCasesCharts) {
  const std::string chromium = find_on_path({"chromium", "chromium-browser"});
  if (chromium.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs Debian's package "
                    "chromium): the browser test of the report is skipped";

  calsum_test::workspace ws("calreport_browser");
  fs::copy(EXAMPLE_STUDY, ws.root(), fs::copy_options::recursive);
  make_levels_jump(ws.root() / "data" / "g01.txt", 4);
  const std::string path = std::string(PEST_DIR) + ":" + WLMOD_DIR + ":" +
                           (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
  ASSERT_EQ(platform::run_shell(std::string("'") + CALRUN + "' study.nam > calrun.log 2>&1"), 0)
      << read_bytes("calrun.log");
  ASSERT_EQ(platform::run_shell(std::string("'") + CALREPORT + "' study.nam > calreport.log 2>&1"),
            0)
      << read_bytes("calreport.log");
  EXPECT_EQ(read_bytes("calreport.log"),
            "calreport: wrote study.html, study-wells.csv, study-levels.csv, study-periods.csv, "
            "study-parameters.csv and study-iterations.csv\n");
  ASSERT_EQ(platform::run_shell(std::string("python3 '") + WELLS_CSV_CHECK +
                                "' study-wells.csv . > csv-check.log 2>&1"),
            0)
      << read_bytes("csv-check.log");
  EXPECT_EQ(read_bytes("csv-check.log"), "6 wells checked\n");
  // The long tables of this real run against its case files.
  ASSERT_EQ(platform::run_shell(std::string("python3 '") + TIDY_TABLES_CHECK +
                                "' study . > tidy-check.log 2>&1"),
            0)
      << read_bytes("tidy-check.log");
  EXPECT_EQ(read_bytes("tidy-check.log"), "6 wells checked\n");

  const fs::path page = ws.root() / "study.html";
  const std::string url = "file://" + page.string();
  const fs::path artefacts = fs::path(WLCAL_BINARY_DIR) / "tests" / "calreport" / "artefacts";
  fs::remove_all(artefacts);
  fs::create_directories(artefacts);
  fs::copy_file(page, artefacts / "example-report.html");
  fs::copy_file(ws.root() / "study-wells.csv", artefacts / "example-report-wells.csv");

  // The page as it opens in an 800-pixel window: worst first, every overview column inside, no
  // sideways scrolling, every link to a case with its section.
  int wide_800 = 0;
  ASSERT_EQ(platform::run_shell(browser_command(chromium, ws.root() / "profile-800") +
                                " --window-size=800,1200 --enable-logging=stderr --v=0"
                                " --dump-dom '" +
                                url + "' > dom800.html 2> browser800.log"),
            0)
      << read_bytes("browser800.log");
  {
    const std::string dom = read_bytes("dom800.html");
    EXPECT_EQ(console_lines(read_bytes("browser800.log")), "") << "the page wrote to the console";
    EXPECT_NE(dom.find("data-ready=\"yes\""), std::string::npos);
    EXPECT_NE(dom.find("data-overview-fits=\"yes\""), std::string::npos)
        << "the overview's last column lies outside an 800-pixel window";
    EXPECT_NE(dom.find("data-page-fits=\"yes\""), std::string::npos)
        << "the page scrolls sideways in an 800-pixel window";
    wide_800 = wide_chart_width(dom);
    // Every link to a case has its section.
    const std::regex href_re("href=\"#(case-[0-9]+)\"");
    std::size_t links = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), href_re);
         it != std::sregex_iterator(); ++it, ++links)
      EXPECT_NE(dom.find("id=\"" + (*it)[1].str() + "\""), std::string::npos) << (*it)[1];
    EXPECT_GE(links, 6u * 4u) << "contents, overview (gauge and well) and both study charts";
    const std::string first_row =
        "<tr class=\"case\" data-case=\"G01/W02\" data-verdict=\"poor fit\">";
    const std::size_t row = dom.find("<tr class=\"case\"");
    EXPECT_EQ(dom.compare(row, first_row.size(), first_row), 0)
        << "first overview row: " << dom.substr(row, 120);
    const std::size_t row_end = dom.find("</tr>", row);
    const std::string poor = dom.substr(row, row_end - row);
    EXPECT_NE(poor.find("<span class=\"badge v-poor-fit\" title=\"RMSE of levels"),
              std::string::npos)
        << poor;
    EXPECT_NE(poor.find("<span class=\"reason\">RMSE of levels"), std::string::npos) << poor;
    for (const char* id : {"study-beta", "study-rmse"}) {
      const std::size_t at =
          dom.find(std::string("<svg class=\"chart\" data-chart=\"") + id + "\"");
      ASSERT_NE(at, std::string::npos) << id;
      const std::string svg = dom.substr(at, dom.find("</svg>", at) - at);
      // The wells' values: beta's points, or the RMSE bars of both verdict series.
      std::size_t marks = 0;
      const std::regex n_re("data-series=\"(beta|calibrated|other verdicts)\" data-n=\"([0-9]+)\"");
      for (auto it = std::sregex_iterator(svg.begin(), svg.end(), n_re);
           it != std::sregex_iterator(); ++it)
        marks += std::stoul((*it)[2]);
      EXPECT_EQ(marks, 6u) << id << ": a mark for every well";
      // Every well named on hover and linked to its section.
      EXPECT_EQ(count(svg, "<a href=\"#case-"), 6u) << id;
      EXPECT_NE(svg.find("<title>G01/W02: "), std::string::npos) << id;
    }
  }

  // Opened at a well's section in an 800-pixel window, the page shows it: a shot taken through
  // the browser's DevTools once the page has loaded (tests/calreport/anchor_shot.py; the
  // browser's own --screenshot paints nothing for a page scrolled to an anchor, a page of
  // paragraphs alike) is inked, not blank.
  {
    const fs::path shot = artefacts / "example-report-800-case-3.png";
    ASSERT_EQ(
        platform::run_shell(std::string("python3 '") + ANCHOR_SHOT + "' '" + chromium + "' '" +
                            url + "#case-3' 800 1000 '" + shot.string() + "'" +
                            (geteuid() == 0 ? " --no-sandbox" : "") + " > anchor-shot.log 2>&1"),
        0)
        << read_bytes("anchor-shot.log");
    std::smatch m;
    const std::string said = read_bytes("anchor-shot.log");
    ASSERT_TRUE(std::regex_search(said, m, std::regex("inked ([0-9]+)%"))) << said;
    EXPECT_GE(std::stoi(m[1]), 3) << "the section at #case-3 shows (almost) nothing";
  }

  // At 1400 pixels, opened at a well's section: the wide charts grow with the window, the page
  // still needs no sideways scrolling, and the section is there.
  ASSERT_EQ(platform::run_shell(browser_command(chromium, ws.root() / "profile-1400") +
                                " --window-size=1400,1200 --enable-logging=stderr --v=0"
                                " --dump-dom '" +
                                url + "#case-3' > dom1400.html 2> browser1400.log"),
            0)
      << read_bytes("browser1400.log");
  {
    const std::string dom = read_bytes("dom1400.html");
    EXPECT_EQ(console_lines(read_bytes("browser1400.log")), "") << "the page wrote to the console";
    EXPECT_NE(dom.find("data-page-fits=\"yes\""), std::string::npos)
        << "the page scrolls sideways in a 1400-pixel window";
    EXPECT_NE(dom.find("data-anchor=\"found\""), std::string::npos) << "#case-3 has no section";
    const int wide_1400 = wide_chart_width(dom);
    EXPECT_GT(wide_800, 600) << "a wide chart in an 800-pixel window";
    EXPECT_GT(wide_1400, wide_800 * 3 / 2) << "the wide charts do not grow with the window";
  }

  // The page after its script has run, sorted by Phi from the largest down, in a window narrower
  // than the charts and tables: they scroll inside their own boxes, the page does not.
  const int dumped =
      platform::run_shell(browser_command(chromium, ws.root() / "profile-dom") +
                          " --window-size=640,1200 --enable-logging=stderr --v=0 --dump-dom '" +
                          url + "#sort=phi:desc' > dom.html 2> browser.log");
  ASSERT_EQ(dumped, 0) << read_bytes("browser.log");
  const std::string dom = read_bytes("dom.html");
  const std::string log = read_bytes("browser.log");

  EXPECT_EQ(console_lines(log), "") << "the page wrote to the console";
  EXPECT_NE(dom.find("data-ready=\"yes\""), std::string::npos)
      << "the page's script did not finish";
  EXPECT_EQ(dom.find("data-errors=\""), std::string::npos) << "a script error was caught";
  EXPECT_NE(dom.find("data-page-fits=\"yes\""), std::string::npos)
      << "the page scrolls sideways in a 640-pixel window";
  EXPECT_NE(dom.find("<span id=\"page-check\">6 rows, 44 charts</span>"), std::string::npos);

  // One overview row per case, now in descending order of Phi.
  std::vector<std::string> cases;
  std::vector<double> phi;
  // The seventh cell of a row is Phi.
  const std::regex phi_re(
      "<tr class=\"case\" data-case=\"([^\"]+)\"[^>]*>(?:<td[^>]*>.*?</td>){6}<td "
      "data-value=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), phi_re); it != std::sregex_iterator();
       ++it) {
    cases.push_back((*it)[1]);
    phi.push_back(std::stod((*it)[2]));
  }
  ASSERT_EQ(cases.size(), 6u) << "overview rows";
  std::vector<std::string> sorted_cases = cases;
  std::sort(sorted_cases.begin(), sorted_cases.end());
  EXPECT_EQ(sorted_cases, (std::vector<std::string>{"G01/W01", "G01/W02", "G01/W03", "G02/W01",
                                                    "G02/W02", "G02/W03"}));
  for (std::size_t i = 1; i < phi.size(); ++i) EXPECT_GE(phi[i - 1], phi[i]) << "row " << i + 1;
  EXPECT_NE(dom.find("data-key=\"phi\" data-type=\"number\" aria-sort=\"descending\""),
            std::string::npos);
  EXPECT_EQ(count(dom, "<span class=\"badge v-calibrated\">calibrated</span></td>"), 5u);
  EXPECT_EQ(count(dom, "<span class=\"badge v-poor-fit\""), 2u) << "overview and section";

  // Every case's section holds its seven charts, each with points to draw.
  std::size_t sections = 0;
  for (std::size_t at = dom.find("<section class=\"case\""); at != std::string::npos; ++sections) {
    const std::size_t end = dom.find("</section>", at);
    const std::string section = dom.substr(at, end - at);
    for (const char* id :
         {"levels", "residuals", "histogram", "periods", "dm", "sensitivity", "correlation"})
      EXPECT_EQ(count(section, std::string("<svg class=\"chart\" data-chart=\"") + id + "\""), 1u)
          << "section " << sections + 1 << " chart " << id;
    EXPECT_EQ(count(section, "data-n=\"0\""), 0u)
        << "section " << sections + 1 << " has an empty series";
    at = dom.find("<section class=\"case\"", end);
  }
  EXPECT_EQ(sections, 6u);

  for (const char* width : {"1400", "800"}) {
    const fs::path shot = artefacts / (std::string("example-report-") + width + ".png");
    ASSERT_EQ(platform::run_shell(browser_command(chromium, ws.root() / "profile-shot") +
                                  " --window-size=" + width + ",2400 --screenshot='" +
                                  shot.string() + "' '" + url + "' > screenshot.log 2>&1"),
              0)
        << read_bytes("screenshot.log");
    ASSERT_TRUE(fs::is_regular_file(shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
    std::cout << "screenshot: " << shot.string() << "\n";
  }
}

}  // namespace
