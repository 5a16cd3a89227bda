#include "calreport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "calsum.h"
#include "case_charts.h"
#include "name_file.h"
#include "name_stem.h"
#include "platform.h"
#include "study_charts.h"
#include "svg.h"
#include "text_records.h"
#include "tidy_tables.h"
#include "well_measures.h"
#include "wells_csv.h"

namespace calreport {

namespace {

// The page's style sheet: series colours s0.. in the order the charts list their series; verdict
// badges v-...; the overview scrolls inside its own box when a window is too narrow for it.
constexpr std::string_view kStyle = R"(
body{font:14px/1.4 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:1em .8em;color:#222;background:#fff}
h1{font-size:1.5em;margin:0 0 .3em}h2{font-size:1.2em;margin:1.6em 0 .3em;border-top:1px solid #ccc;padding-top:.8em}
h2.study{border:0;margin-top:1em}
table{border-collapse:collapse}th,td{padding:.2em .45em;border-bottom:1px solid #ddd;text-align:right;white-space:nowrap}
th{background:#f2f2f2;vertical-align:bottom}td.t,th.t{text-align:left}
.table-box{max-width:100%;overflow-x:auto}
#overview{font-size:12.5px}#overview th,#overview td{padding:.2em .32em}#overview th{white-space:normal}
#overview td.v{white-space:normal;min-width:6.5em;max-width:12em;text-align:left}
#overview th button{font:inherit;font-weight:bold;background:none;border:0;padding:0;cursor:pointer;color:inherit;text-align:inherit}
#overview th[aria-sort=ascending] button::after{content:" \25B2"}#overview th[aria-sort=descending] button::after{content:" \25BC"}
#overview .reason{display:block;font-size:11px;color:#555;line-height:1.25}
.badge{display:inline-block;padding:0 .5em;border-radius:.6em;font-size:.9em;color:#fff;white-space:nowrap}
.v-calibrated{background:#2e7d32}.v-check{background:#ffb300;color:#000}.v-poor-fit{background:#e65100}.v-failed{background:#c62828}.v-not-run{background:#757575}.v-switched-off{background:#90a4ae}
#contents ul{margin:.2em 0;padding-left:1.2em}#contents a{margin-right:.4em}
#contents a.v-poor-fit,#contents a.v-failed{color:#fff;padding:0 .3em;border-radius:.3em}
#contents a.v-check{color:#000;padding:0 .3em;border-radius:.3em}
#contents a.v-calibrated,#contents a.v-not-run,#contents a.v-switched-off{background:none}
.filter{margin:.6em 0 .3em}
.note{color:#555;margin:.2em 0 .6em}.charts{display:flex;flex-wrap:wrap;gap:.5em 1.5em}
figure{margin:0;max-width:100%;overflow-x:auto}figure.wide{flex:1 1 100%;max-width:1250px;overflow:visible}
svg.chart[data-wide]{width:100%;height:auto}svg[data-wide] text{font-size:13px}
svg .links rect{fill:transparent;cursor:pointer}svg .links a:hover rect,svg .links a:focus rect{fill:#000;fill-opacity:.07}
figcaption{font-weight:bold;margin:.4em 0 0}.chart-note{color:#555;font-size:.9em;max-width:720px}
svg.chart{display:block}svg .plot{fill:#fcfcfc;stroke:none}svg .grid{stroke:#e3e3e3;stroke-width:1;fill:none}
svg .axis{stroke:#444;stroke-width:1;fill:none}svg text{font-size:11px;fill:#333}
svg .xt,svg .xl{text-anchor:middle}svg .yt{text-anchor:end;dominant-baseline:middle}svg .yl{text-anchor:middle}
svg .line{fill:none;stroke-width:1.4;stroke-linejoin:round}svg .points{fill:none;stroke-width:3.2;stroke-linecap:round}
svg .intervals{fill:none;stroke-width:1.2}svg .bars{stroke:none}svg path.edges{fill:#d62728;stroke:none}
svg path.cells{fill:#d62728;stroke:none}
svg .s0{stroke:#1f77b4}svg .s1{stroke:#d62728}svg .s2{stroke:#2ca02c}svg .s3{stroke:#9467bd}
svg .bars.s0{fill:#1f77b4}svg .bars.s1{fill:#e65100}svg .line.s0{stroke:#888;stroke-dasharray:4 3}
svg[data-chart=levels] .line.s1{stroke-dasharray:none}svg[data-chart=dm] .intervals.s1{stroke:#555}
svg[data-chart=dm] .points.s0,svg[data-chart=study-beta] .points.s0{stroke:#1f77b4;stroke-width:6}
svg[data-chart=study-beta] .intervals.s1{stroke:#555}
svg[data-chart=levels] .intervals.s2,svg[data-chart=residuals] .intervals.s2{stroke:#ffb300;stroke-width:2}
svg[data-chart=dm] .points.s2{stroke:#d62728;stroke-width:10;stroke-opacity:.45}
table.parameters,table.pairs{margin:.6em 0}tr.on-bound td{color:#b71c1c}
@media print{.table-box,figure{overflow:visible}.filter{display:none}figure,tr{break-inside:avoid}body{margin:0}}
)";

// Sorting and filtering of the overview table. The rows come worst first; a click on a heading
// sorts by its column, a second click the other way round; equal values keep their order.
// "#sort=phi" or "#sort=phi:desc" in the address sorts on load. The verdict filter shows only
// the rows of one verdict. When the page has been set up, body gets data-ready="yes", the
// element #page-check says how many rows and charts the page has, and body's data-overview-fits
// says whether the overview's last column lies inside the window, data-page-fits whether the
// page needs no sideways scrolling, data-wide-chart the width in pixels of the first wide chart,
// and data-anchor, for an address ending in "#case-N", that the case's section was found with
// its heading; a script error is written to body's data-errors.
constexpr std::string_view kScript = R"(
(function () {
  'use strict';
  var errors = [];
  window.addEventListener('error', function (e) {
    errors.push(String(e.message));
    document.body.setAttribute('data-errors', errors.join('; '));
  });
  var table = document.getElementById('overview');
  var heads = table.tHead.rows[0].cells;
  function key(cell, numeric) {
    var v = cell.getAttribute('data-value') || '';
    if (!numeric) return v;
    var n = parseFloat(v);
    return isNaN(n) ? -Infinity : n;
  }
  function sortBy(col, desc) {
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    var numeric = heads[col].getAttribute('data-type') === 'number';
    var order = rows.map(function (r, i) { return { row: r, i: i, k: key(r.cells[col], numeric) }; });
    order.sort(function (a, b) {
      var d = numeric ? (a.k < b.k ? -1 : a.k > b.k ? 1 : 0) : a.k.localeCompare(b.k);
      if (desc) d = -d;
      return d !== 0 ? d : a.i - b.i;
    });
    order.forEach(function (o) { body.appendChild(o.row); });
    for (var i = 0; i < heads.length; i++) heads[i].removeAttribute('aria-sort');
    heads[col].setAttribute('aria-sort', desc ? 'descending' : 'ascending');
  }
  Array.prototype.forEach.call(heads, function (th, col) {
    th.querySelector('button').addEventListener('click', function () {
      sortBy(col, th.getAttribute('aria-sort') === 'ascending');
    });
  });
  var m = /sort=([a-z_]+)(:desc)?/.exec(window.location.hash);
  if (m) {
    for (var i = 0; i < heads.length; i++)
      if (heads[i].getAttribute('data-key') === m[1]) sortBy(i, !!m[2]);
  }
  var filter = document.getElementById('verdict-filter');
  function applyFilter() {
    var want = filter.value;
    Array.prototype.forEach.call(table.tBodies[0].rows, function (r) {
      r.hidden = want !== '' && r.getAttribute('data-verdict') !== want;
    });
  }
  filter.addEventListener('change', applyFilter);
  applyFilter();
  var last = heads[heads.length - 1].getBoundingClientRect();
  var page = document.documentElement;
  document.body.setAttribute('data-overview-fits',
      last.right <= page.clientWidth ? 'yes' : 'no');
  document.body.setAttribute('data-page-fits', page.scrollWidth <= page.clientWidth ? 'yes' : 'no');
  var wide = document.querySelector('svg.chart[data-wide]');
  if (wide)
    document.body.setAttribute('data-wide-chart', String(Math.round(wide.getBoundingClientRect().width)));
  var target = window.location.hash.indexOf('#case-') === 0 &&
      document.getElementById(window.location.hash.slice(1));
  if (target)
    document.body.setAttribute('data-anchor', target.querySelector('h2') ? 'found' : 'empty');
  document.getElementById('page-check').textContent =
    table.tBodies[0].rows.length + ' rows, ' + document.querySelectorAll('svg.chart').length + ' charts';
  document.body.setAttribute('data-ready', 'yes');
})();
)";

std::string real_text(float v) {
  if (!std::isfinite(v)) return v != v ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
  return buf;
}

// Exactly enough digits to give the value back, for sorting.
std::string exact_text(double v) {
  if (std::isnan(v)) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The overview's numbers in level units: 4 significant digits.
std::string level_text(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string verdict_class(results::verdict v) {
  std::string t(results::verdict_text(v));
  for (char& ch : t)
    if (ch == ' ') ch = '-';
  return "v-" + t;
}

std::string badge(const results::case_outcome& o) {
  const std::string text(results::verdict_text(o.kind));
  return "<span class=\"badge " + verdict_class(o.kind) + "\"" +
         (o.reason.empty() ? "" : " title=\"" + escape_html(o.reason) + "\"") + ">" + text +
         "</span>";
}

// One cell of the overview: the value it sorts by and the text shown.
std::string cell(std::string_view value, std::string_view shown, bool text,
                 std::string_view title = "") {
  return std::string("<td") + (text ? " class=\"t\"" : "") +
         (title.empty() ? "" : " title=\"" + escape_html(title) + "\"") + " data-value=\"" +
         escape_html(value) + "\">" + std::string(shown) + "</td>";
}

std::string count_cell(std::int32_t v, std::string_view title = "") {
  return v < 0 ? cell("", "&ndash;", false)
               : cell(std::to_string(v), std::to_string(v), false, title);
}

std::string level_cell(bool known, double v) {
  return known ? cell(exact_text(v), level_text(v), false) : cell("", "&ndash;", false);
}

std::string case_name(const case_report& c) {
  return c.well.empty() ? c.gauge : c.gauge + "/" + c.well;
}

std::string bounds_text(const parameter_result& r) {
  if (!r.has_bounds) return "&ndash;";
  std::string s = real_text(static_cast<float>(r.lower_bound)) + " to " +
                  real_text(static_cast<float>(r.upper_bound));
  if (r.bound == bound_side::lower) s += " (on lower)";
  if (r.bound == bound_side::upper) s += " (on upper)";
  return s;
}

std::string parameter_table(const case_report& c) {
  if (c.parameters.empty()) return "";
  std::string s =
      "<div class=\"table-box\"><table class=\"parameters\"><thead><tr><th "
      "class=\"t\">Parameter</th><th class=\"t\">Month "
      "run</th><th>Value</th><th>95% lower</th><th>95% upper</th><th>Bounds</th><th>Rel. "
      "sensitivity</th></tr></thead><tbody>\n";
  const std::vector<std::string> labels = dm_labels(c);
  for (std::size_t p = 0; p < c.parameters.size(); ++p) {
    const parameter_result& r = c.parameters[p];
    const auto m = static_cast<std::int32_t>(p + 1);
    s += std::string(r.bound != bound_side::none ? "<tr class=\"on-bound\">" : "<tr>") +
         "<td class=\"t\">" + escape_html(r.name) + "</td><td class=\"t\">" +
         (m <= c.ndm ? escape_html(labels[p]) : std::string()) + "</td><td>" + real_text(r.value) +
         "</td><td>" + (r.has_limits ? real_text(r.lower) : "&ndash;") + "</td><td>" +
         (r.has_limits ? real_text(r.upper) : "&ndash;") + "</td><td>" + bounds_text(r) +
         "</td><td>" + (r.has_sensitivity ? real_text(r.relative_sensitivity) : "&ndash;") +
         "</td></tr>\n";
  }
  return s + "</tbody></table></div>\n";
}

// More parameters than a heat map can show: the strongest correlated pairs as a list.
std::string pairs_table(const case_report& c) {
  if (c.correlation.names.size() <= kMostHeatMapParameters) return "";
  std::string s = "<table class=\"pairs\" data-pairs=\"" +
                  std::to_string(c.correlation.names.size()) +
                  "\"><caption>The most strongly correlated parameter pairs (of " +
                  std::to_string(c.correlation.names.size()) +
                  " estimated parameters)</caption><thead><tr><th class=\"t\">Parameters</th>"
                  "<th>Correlation</th></tr></thead><tbody>\n";
  for (const correlated_pair& p : strongest_pairs(c.correlation, kStrongestPairs))
    s += "<tr><td class=\"t\">" + escape_html(p.first) + " and " + escape_html(p.second) +
         "</td><td>" + level_text(p.value) + "</td></tr>\n";
  s += "</tbody></table>\n";
  if (!c.eigenvalues.empty())
    s += "<p class=\"note\">" + escape_html(eigen_note(c.eigenvalues)) + "</p>\n";
  return s;
}

std::string figure(const chart& ch, const std::string& uid) {
  std::string s = std::string(ch.wide ? "<figure class=\"wide\">" : "<figure>") + "\n<figcaption>" +
                  escape_html(ch.title) + "</figcaption>\n" + svg_of(ch, uid);
  if (!ch.note.empty()) s += "<p class=\"chart-note\">" + escape_html(ch.note) + "</p>\n";
  return s + "</figure>\n";
}

// A report drawn while a calrun works (calreport --while-running) adds "running" to these, and
// its colour to the style sheet, when a well is running: other reports stay as they are.
constexpr std::string_view kRunningStyle = ".v-running{background:#1565c0}";
bool any_running(const std::vector<case_report>& cases) {
  for (const case_report& c : cases)
    if (c.outcome.kind == results::verdict::running) return true;
  return false;
}

constexpr results::verdict kVerdicts[] = {
    results::verdict::failed,     results::verdict::poor_fit, results::verdict::check,
    results::verdict::calibrated, results::verdict::not_run,  results::verdict::switched_off};

// Per gauge, a link to each of its wells, coloured by verdict.
std::string contents(const std::vector<case_report>& cases) {
  std::string s = "<nav id=\"contents\"><b>Wells by gauge</b>\n<ul>\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const case_report& c = cases[i];
    if (i == 0 || c.gauge != cases[i - 1].gauge) {
      if (i > 0) s += "</li>\n";
      s += "<li><b>" + escape_html(c.gauge) + "</b>: ";
    }
    s += "<a href=\"#case-" + std::to_string(i + 1) + "\" class=\"" +
         verdict_class(c.outcome.kind) + "\" title=\"" +
         escape_html(std::string(results::verdict_text(c.outcome.kind))) +
         (c.outcome.reason.empty() ? "" : ": " + escape_html(c.outcome.reason)) + "\">" +
         escape_html(c.well.empty() ? "(gauge files)" : c.well) + "</a>";
  }
  if (!cases.empty()) s += "</li>\n";
  return s + "</ul>\n</nav>\n";
}

std::string overview(const std::vector<case_report>& cases, const units& u) {
  struct column {
    const char* key;
    std::string heading;
    bool text;
  };
  const std::string lu = " (" + escape_html(u.level) + ")";
  const column columns[] = {{"gauge", "Gauge", true},
                            {"well", "Well", true},
                            {"verdict", "Verdict", false},
                            {"rmse", "RMSE" + lu, false},
                            {"bias", "Bias" + lu, false},
                            {"max_residual", "Max |residual|" + lu, false},
                            {"phi", "Phi", false},
                            {"at_bound", "At bound", false},
                            {"correlation", "Max |corr.|", false},
                            {"nrow", "Rows", false},
                            {"nper", "Periods", false}};
  std::string s =
      "<p class=\"filter\"><label>Show: <select id=\"verdict-filter\"><option "
      "value=\"\">every verdict</option>";
  for (results::verdict v : kVerdicts) {
    const std::string t(results::verdict_text(v));
    s += "<option value=\"" + t + "\">" + t + "</option>";
  }
  if (any_running(cases)) s += "<option value=\"running\">running</option>";
  s += "</select></label> Sorted worst first: failed, poor fit, calibrated (largest RMSE "
       "first), not run, switched off. A click on a heading sorts by its column.</p>\n";
  s += "<div class=\"table-box\"><table id=\"overview\">\n<thead><tr>";
  for (const column& col : columns)
    s += std::string("<th") + (col.text ? " class=\"t\"" : "") + " data-key=\"" + col.key +
         "\" data-type=\"" + (col.text ? "text" : "number") + "\"" +
         (std::string_view(col.key) == "verdict" ? " aria-sort=\"ascending\"" : "") +
         "><button type=\"button\">" + col.heading + "</button></th>";
  s += "</tr></thead>\n<tbody>\n";
  const std::vector<std::size_t> order = worst_first(cases);
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::size_t i = order[rank];
    const case_report& c = cases[i];
    const results::case_outcome& o = c.outcome;
    const std::string anchor = "case-" + std::to_string(i + 1);
    const level_fit fit = fit_of(c);
    s += "<tr class=\"case\" data-case=\"" + escape_html(case_name(c)) + "\" data-verdict=\"" +
         std::string(results::verdict_text(o.kind)) + "\">";
    s += cell(c.gauge, "<a href=\"#" + anchor + "\">" + escape_html(c.gauge) + "</a>", true);
    s += cell(c.well,
              c.well.empty() ? "" : "<a href=\"#" + anchor + "\">" + escape_html(c.well) + "</a>",
              true);
    s += "<td class=\"v\" data-value=\"" + std::to_string(rank) + "\">" + badge(o) +
         (o.reason.empty() ? "" : "<span class=\"reason\">" + escape_html(o.reason) + "</span>") +
         "</td>";
    s += level_cell(fit.known, fit.rmse);
    s += level_cell(fit.known, fit.bias);
    s += level_cell(fit.known, fit.max_abs);
    if (c.has_phi) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.3E", static_cast<double>(c.Phi));
      s += cell(real_text(c.Phi), buf, false);
    } else {
      s += cell("", "&ndash;", false);
    }
    std::string on_bound;
    for (const parameter_result& p : c.parameters)
      if (p.bound != bound_side::none) on_bound += (on_bound.empty() ? "" : ", ") + p.name;
    s += count_cell(at_bound_count(c), on_bound);
    const strongest_correlation sc = strongest_of(c);
    if (sc.known)
      s += cell(exact_text(std::fabs(sc.value)), level_text(std::fabs(sc.value)), false,
                sc.first + " and " + sc.second + ": " + level_text(sc.value));
    else
      s += cell("", "&ndash;", false);
    s += c.well.empty() ? count_cell(-1) : count_cell(c.nrow);
    s += count_cell(c.nper);
    s += "</tr>\n";
  }
  return s + "</tbody>\n</table></div>\n";
}

}  // namespace

std::string report_path(std::string_view name_file_field) {
  return std::string(records::trim_right(calsum::name_file_stem(name_file_field))) + ".html";
}

std::string render_page(std::string_view study, const std::vector<case_report>& cases,
                        const units& u) {
  std::map<results::verdict, int> counts;
  for (const case_report& c : cases) ++counts[c.outcome.kind];

  std::string s;
  s.reserve(cases.size() * 60000 + 20000);
  s += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  s += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
       "'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  s += "<title>Calibration report: " + escape_html(study) + "</title>\n<style>" +
       std::string(kStyle) + (any_running(cases) ? std::string(kRunningStyle) : "") +
       "</style>\n</head>\n<body data-ready=\"no\">\n";
  s += "<h1>Calibration report: " + escape_html(study) + "</h1>\n<p>" +
       std::to_string(cases.size()) + " wells";
  for (results::verdict v : kVerdicts)
    if (counts[v] > 0)
      s += ", " + std::to_string(counts[v]) + " " + std::string(results::verdict_text(v));
  if (counts[results::verdict::running] > 0)
    s += ", " + std::to_string(counts[results::verdict::running]) + " running";
  s += ". Levels, residuals and their measures in " + escape_html(u.level) +
       ". Modelled levels, residuals and period values are the estimator's final results "
       "(case.res); parameters from case.par, bounds from case.pst, confidence limits and "
       "correlations from case.rec, sensitivities from case.sen. <span "
       "id=\"page-check\"></span></p>\n";
  s += contents(cases);

  s += "<h2 class=\"study\">The study</h2>\n<div class=\"charts\" id=\"study-charts\">\n";
  const std::vector<chart> whole = study_charts(cases, u);
  for (std::size_t k = 0; k < whole.size(); ++k)
    s += figure(whole[k], "0-" + std::to_string(k + 1));
  s += "</div>\n";

  s += "<h2 class=\"study\">Overview</h2>\n" + overview(cases, u);

  // One section per case.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const case_report& c = cases[i];
    const std::string id = std::to_string(i + 1);
    s += "<section class=\"case\" id=\"case-" + id + "\" data-case=\"" + escape_html(case_name(c)) +
         "\">\n<h2>" + escape_html(c.gauge) + (c.well.empty() ? "" : " / " + escape_html(c.well)) +
         " " + badge(c.outcome) + "</h2>\n";
    if (!c.outcome.reason.empty() && c.outcome.reason != c.note)
      s += "<p class=\"note\">" + escape_html(c.outcome.reason) + "</p>\n";
    if (!c.note.empty()) s += "<p class=\"note\">" + escape_html(c.note) + "</p>\n";
    if (c.has_phi)
      s += "<p class=\"note\">Phi " + real_text(c.Phi) + " (levels " + real_text(c.Phi_wl) +
           ", periods " + real_text(c.Phi_p) + ")</p>\n";
    const std::vector<chart> charts = case_charts(c, u);
    if (!charts.empty()) {
      s += "<div class=\"charts\">\n";
      for (std::size_t k = 0; k < charts.size(); ++k)
        s += figure(charts[k], id + "-" + std::to_string(k + 1));
      s += "</div>\n";
    }
    s += pairs_table(c);
    s += parameter_table(c);
    s += "</section>\n";
  }
  s += "<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return s;
}

namespace {

void write_file(const std::string& path, const std::string& text, const char* what) {
  std::ofstream out(platform::os_path(path), std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) records::stop("open failure, file " + path + " (" + what + " could not be written)");
}

}  // namespace

std::string run(std::string_view name_file_name, const units& u, bool while_running) {
  std::set<std::string> running;
  if (!while_running)
    calsum::refuse_while_calrun_runs(
        "calreport",
        "calreport --while-running draws the report now, its wells being calibrated "
        "shown as running");
  else if (calsum::running_calrun())
    running = running_cases();
  const std::string field = calrun::name_file_name(name_file_name);
  const std::string name(records::trim_right(field));
  if (!platform::exists(name)) records::stop("missing file " + name + " (the name file)");
  const calrun::name_file names = calrun::read_name_file(field);
  const std::vector<case_report> cases = read_study(names, running);

  const std::string path = report_path(names.name);
  write_file(path, render_page(records::trim_right(calsum::name_file_stem(names.name)), cases, u),
             "the report");
  write_file(wells_csv_path(names.name), wells_csv(cases), "the table of the wells");
  for (const char* table : kTidyTables)
    write_file(tidy_table_path(names.name, table), tidy_table(table, cases), "a table");
  return path;
}

std::string written_line(std::string_view page_path) {
  std::string_view stem = page_path;
  if (stem.size() >= 5 && stem.substr(stem.size() - 5) == ".html") stem.remove_suffix(5);
  std::string s =
      "calreport: wrote " + std::string(page_path) + ", " + std::string(stem) + "-wells.csv";
  constexpr std::size_t n = std::size(kTidyTables);
  for (std::size_t k = 0; k < n; ++k)
    s += (k + 1 == n ? " and " : ", ") + std::string(stem) + "-" + kTidyTables[k] + ".csv";
  return s;
}

command_line parse_command_line(int argc, const char* const* argv) {
  command_line cl;
  bool have_name = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--units") {
      if (i + 1 >= argc) records::stop("--units needs a unit name (calreport --units m study.nam)");
      cl.units = argv[++i];
    } else if (a.rfind("--units=", 0) == 0) {
      cl.units = std::string(a.substr(8));
    } else if (a == "--while-running") {
      cl.while_running = true;
    } else if (a.rfind("--", 0) == 0) {
      records::stop("unknown option " + std::string(a) + " (calreport --help lists the options)");
    } else if (have_name) {
      records::stop("a second name file " + std::string(a) + " (calreport takes one)");
    } else {
      cl.name_file = std::string(a);
      have_name = true;
    }
  }
  return cl;
}

}  // namespace calreport
