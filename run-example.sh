#!/usr/bin/env bash
# The README's first command. Installs what is missing, builds the programs (in build/, which
# ./run-tests.sh goes on to use), puts their build folders first on PATH (so the driver finds
# `pest` and the estimator finds `wlmod.exe`), calibrates the example study (examples/study) in
# a scratch copy out/example/ with calrun --jobs auto (several wells at once), runs calsum and
# calreport, prints the study summary, checks the estimates against the study's known truth and
# says where every output lies.
#
#   ./run-example.sh
#
# Exit status 0 when everything ran and every exact well (no noise, period observations weighted
# zero) recovered its truth to a relative 1e-3. The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs at
# once when it is set, otherwise one per core (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
t0=$(date +%s)

scripts/setup.sh
echo "== Building the programs (build/) ..."
# One parallel build of the programs alone (the target `programs`), with Ninja where it is installed.
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release --target programs
b=$root/build
export PATH="$b/calrun:$b/calsum:$b/calreport:$b/estimator:$b/wlmod:$b/examples:$PATH"
t_build=$(($(date +%s) - t0))

ex=out/example
echo "== Calibrating the example study in $ex/ (console output in $ex/calrun.log) ..."
rm -rf "$ex"
mkdir -p "$ex"
cp -R examples/study/. "$ex"/
cd "$ex"
t1=$(date +%s)
# As many wells at once as the machine has processors (--jobs auto); the files and the transcript
# are those of one well after another.
if ! calrun --jobs auto study.nam >calrun.log 2>&1; then
  tail -n 20 calrun.log
  echo "calrun failed; its console output is in $ex/calrun.log" >&2
  exit 1
fi
t_cal=$(($(date +%s) - t1))
# The driver goes on when the estimator fails on a case; say so here rather than in calsum.
missing=$(tail -n +2 truth.csv | tr -d '\r' | cut -d, -f1,2 | uniq | tr , / |
  while read -r case; do [ -s "$case/case.par" ] || echo "$case"; done)
if [ -n "$missing" ]; then
  grep -i -E 'error|not found' calrun.log | head -n 5 || true
  echo "no estimator results for:" $missing "(console output in $ex/calrun.log)" >&2
  exit 1
fi
# The driver's closing summary (on its standard error, so in calrun.log): the verdict per well.
echo "== Verdicts (calrun's closing summary, from $ex/calrun.log)"
sed -n '/^[0-9]* wells*: /,$p' calrun.log
calsum study.nam
# calreport names what it wrote on standard error; the page is the name file's stem + .html.
calreport study.nam
echo "== Study report: $(pwd)/study.html (open it in a browser; one row per well in study-wells.csv)"

echo
echo "== Study summary $ex/study.csv (one row per well; Parameters: DM00001..DM00012, beta)"
cat study.csv | tr -d '\r'

echo
echo "== Check against the truth (truth.csv: the values the levels were made from)"
status=0
while IFS=, read -r gauge well noise weight rows periods; do
  par=$gauge/$well/case.par
  # Largest relative error over beta and every DM value the data determine.
  read -r worst beta_true beta_est < <(awk -v g="$gauge" -v w="$well" '
    { sub(/\r$/, "") }
    FNR == NR { split($0, f, ",")
      if (f[1] == g && f[2] == w && f[9] == 1) truth[tolower(f[7])] = f[8]
      next }
    FNR > 1 { name = tolower($1)
      if (name == "beta") est = $2
      if (name in truth) { e = ($2 - truth[name]) / truth[name]; if (e < 0) e = -e
        if (e > worst) worst = e; n++ } }
    END { printf "%s %s %.6g\n", (n == 0 ? "none" : sprintf("%.1e", worst)), truth["beta"], est }
  ' truth.csv "$par")
  verdict=""
  if [ "$noise" = 0 ] && [ "$weight" = 0 ]; then
    if [ "$worst" != none ] && awk -v e="$worst" 'BEGIN { exit !(e <= 1e-3) }'; then
      verdict="exact data: truth recovered"
    else
      verdict="exact data: TRUTH NOT RECOVERED"
      status=1
    fi
  else
    verdict="noise $noise m, period weight $weight: a fit, not the truth"
  fi
  printf '  %s/%s  beta true %-9s estimated %-14s largest relative error %-8s %s\n' \
    "$gauge" "$well" "$beta_true" "$beta_est" "$worst" "$verdict"
done < <(tail -n +2 truth.csv | tr -d '\r' | cut -d, -f1-6 | uniq)

cat <<EOF

== Outputs, all under $ex/:
  study.csv                       study summary: one row per well
  study.html                      study report (calreport): charts of every well, open it in a browser
  study-wells.csv                 one row per well: verdict, fit figures, parameters with 95% limits
  G01/W01/calsum.csv (each well)  case summary: names, counts, phi, parameters, sensitivities,
                                  measured and modelled levels, period values
  G01/W01/case.rec .par .sen .res the estimator's run record, parameters, sensitivities, residuals
  G01/W01/case.pst para.tpl out.tpl input.dat periods.dat
                                  the case files the driver wrote for the estimator and the model
  G01/W01/out.dat DM.dat          the model's output of its last run
  G01.ctr G02.ctr                 run-control files: set a well's RUN-CTR to 0 to skip it next time
  calrun.log                      console output of calrun, pest and wlmod
  truth.csv                       the values the example's levels were made from
Programs used: $(command -v calrun) $(command -v pest) $(command -v wlmod.exe) $(command -v calsum)
Build ${t_build}s, calibration of 6 wells ${t_cal}s, total $(($(date +%s) - t0))s.
EOF
exit $status
