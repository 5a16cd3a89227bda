"""Reads the report's long tables with Python's csv module and checks them against the case files
of every well with results: the levels and periods against case.res (and the periods' days against
periods.dat), the parameters against case.par, case.sen and the limits table of case.rec, the
iterations against the iteration blocks of case.rec, each read here on its own. With --pandas the
tables are also read with pandas.read_csv and no options, and must give the same rows with numbers
in the numeric columns. Prints the number of wells checked; exits 1 with a line per difference.

    python3 tidy_tables_check.py [--pandas] STUDY_STEM STUDY_DIRECTORY
"""
import csv
import math
import os
import re
import sys

HEADINGS = {
    "levels": ["Gauge", "Well", "Date", "Day", "Measured", "Modelled", "Residual", "Weight"],
    "periods": ["Gauge", "Well", "Observation", "StartDate", "EndDate", "StartDay", "EndDay",
                "Observed", "Modelled", "Residual", "Weight"],
    "parameters": ["Gauge", "Well", "Parameter", "Value", "Lower95", "Upper95", "LowerBound",
                   "UpperBound", "AtBound", "Sensitivity", "RelativeSensitivity"],
    "iterations": ["Gauge", "Well", "Iteration", "ModelCalls", "Phi", "Phi_wl", "Phi_p",
                   "Lambda", "LowestPhi"],
}
TEXT = {"Gauge", "Well", "Date", "Observation", "StartDate", "EndDate", "Parameter", "AtBound"}


def close(a, b):
    return math.isclose(a, b, rel_tol=1e-6, abs_tol=1e-12)


def lines_of(path):
    with open(path, encoding="latin-1") as f:
        return f.read().splitlines()


def read_table(stem, name):
    with open("%s-%s.csv" % (stem, name), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return rows[0], [dict(zip(rows[0], r)) for r in rows[1:]]


def by_well(rows):
    out = {}
    for r in rows:
        out.setdefault((r["Gauge"], r["Well"]), []).append(r)
    return out


def residual_records(case):
    return [line.split() for line in lines_of(os.path.join(case, "case.res"))[1:] if line.split()]


def sensitivities(case):
    """name -> (composite, relative) from the block after the completion marker of case.sen."""
    out = {}
    lines = lines_of(os.path.join(case, "case.sen"))
    marker = [i for i, l in enumerate(lines) if "COMPLETION OF OPTIMISATION PROCESS" in l]
    if not marker:
        return out
    for line in lines[marker[-1]:]:
        w = line.split()
        if len(w) == 5 and w[0] not in out:
            try:
                out[w[0]] = (float(w[3]), float(w[4]))
            except ValueError:
                pass
    return out


def limits(case):
    """name -> (lower, upper) from the run record's table after "Parameters ----->"."""
    out = {}
    lines = lines_of(os.path.join(case, "case.rec"))
    starts = [k for k, l in enumerate(lines) if l.rstrip() == "Parameters ----->"]
    if not starts:
        return out
    i = starts[0]
    for line in lines[i + 4:]:
        w = line.split()
        if not w:
            break
        try:
            out[w[0]] = (float(w[2]), float(w[3]))
        except (ValueError, IndexError):
            pass
    return out


def iterations(case):
    """The iteration blocks of the run record as (number, calls, phi, lambda, lowest)."""
    out = []
    lambda_now = None
    best = None
    for line in lines_of(os.path.join(case, "case.rec")):
        s = line.strip()
        if s.startswith("Optimisation complete"):
            break
        m = re.match(r"OPTIMISATION ITERATION NO\.\s*:\s*(\d+)", s)
        if m:
            out.append({"n": int(m.group(1))})
            best = None
            continue
        if not out:
            continue
        it = out[-1]
        m = re.match(r"Model calls so far\s*:\s*(\d+)", s)
        if m:
            it["calls"] = int(m.group(1))
        m = re.match(r"Starting phi for this iteration:\s*(\S+)", s)
        if m:
            it["phi"] = float(m.group(1))
        m = re.match(r"Lambda =\s*(\S+)", s)
        if m:
            lambda_now = float(m.group(1))
        m = re.match(r"Phi =\s*(\S+)", s)
        if m and lambda_now is not None:
            phi = float(m.group(1))
            if best is None or phi < best:
                best = phi
                it["lambda"] = lambda_now
            lambda_now = None
        m = re.match(r"Lowest phi this iteration:\s*(\S+)", s)
        if m:
            it["lowest"] = float(m.group(1))
    return out


def check(stem, study, faults):
    tables = {}
    for name, heading in HEADINGS.items():
        found, rows = read_table(stem, name)
        if found != heading:
            faults.append("%s: heading %r" % (name, found))
        tables[name] = by_well(rows)
    checked = 0
    for (gauge, well), rows in sorted(tables["levels"].items()):
        if not rows[0]["Modelled"]:
            continue
        case = os.path.join(study, gauge, well)
        where = "%s/%s" % (gauge, well)
        res = residual_records(case)
        nrow = len(rows)
        for r, rec in zip(rows, res[:nrow]):
            columns = (("Measured", 2), ("Modelled", 3), ("Residual", 4), ("Weight", 5))
            if not r["Measured"]:
                # A missing level: no measured value nor residual, and weight 0 in case.res.
                if r["Residual"] or float(rec[5]) != 0.0:
                    faults.append("%s levels %s: a missing level with residual %r, weight %s"
                                  % (where, r["Day"], r["Residual"], rec[5]))
                columns = (("Modelled", 3), ("Weight", 5))
            for column, k in columns:
                if not close(float(r[column]), float(rec[k])):
                    faults.append("%s levels %s %s: %s, %s in case.res"
                                  % (where, r["Day"], column, r[column], rec[k]))
        periods = tables["periods"].get((gauge, well), [])
        if len(periods) != len(res) - nrow:
            faults.append("%s: %d periods, %d period records in case.res"
                          % (where, len(periods), len(res) - nrow))
        pairs = [l.split() for l in lines_of(os.path.join(case, "periods.dat"))[1:]]
        for q, (p, rec) in enumerate(zip(periods, res[nrow:])):
            if p["Observation"] != rec[0]:
                faults.append("%s period %s named %s in case.res" % (where, p["Observation"], rec[0]))
            for column, k in (("Observed", 2), ("Modelled", 3), ("Residual", 4), ("Weight", 5)):
                if not close(float(p[column]), float(rec[k])):
                    faults.append("%s period %s %s: %s, %s in case.res"
                                  % (where, p["Observation"], column, p[column], rec[k]))
            if [p["StartDay"], p["EndDay"]] != pairs[q][:2]:
                faults.append("%s period %s days %s %s, %r in periods.dat"
                              % (where, p["Observation"], p["StartDay"], p["EndDay"], pairs[q]))
        parameters = tables["parameters"].get((gauge, well), [])
        par = [l.split() for l in lines_of(os.path.join(case, "case.par"))[1:] if l.split()]
        if [p["Parameter"] for p in parameters] != [w[0] for w in par]:
            faults.append("%s parameters %r, %r in case.par"
                          % (where, [p["Parameter"] for p in parameters], [w[0] for w in par]))
        sen = sensitivities(case)
        lim = limits(case)
        for p, w in zip(parameters, par):
            name = p["Parameter"]
            if not close(float(p["Value"]), float(w[1])):
                faults.append("%s %s value %s, %s in case.par" % (where, name, p["Value"], w[1]))
            if name in sen:
                for column, v in zip(("Sensitivity", "RelativeSensitivity"), sen[name]):
                    if not p[column] or not close(float(p[column]), v):
                        faults.append("%s %s %s %r, %r in case.sen" % (where, name, column, p[column], v))
            elif p["Sensitivity"]:
                faults.append("%s %s sensitivity %s, none in case.sen" % (where, name, p["Sensitivity"]))
            if name in lim:
                for column, v in zip(("Lower95", "Upper95"), lim[name]):
                    if not p[column] or not close(float(p[column]), v):
                        faults.append("%s %s %s %r, %r in case.rec" % (where, name, column, p[column], v))
            elif p["Lower95"] or p["Upper95"]:
                faults.append("%s %s limits given, none in case.rec" % (where, name))
        its = tables["iterations"].get((gauge, well), [])
        want = iterations(case)
        if len(its) != len(want):
            faults.append("%s: %d iterations, %d in case.rec" % (where, len(its), len(want)))
        for r, w in zip(its, want):
            for column, key in (("Iteration", "n"), ("ModelCalls", "calls"), ("Phi", "phi"),
                                ("Lambda", "lambda"), ("LowestPhi", "lowest")):
                if key not in w:
                    if r[column]:
                        faults.append("%s iteration %s %s %s, none in case.rec" % (where, w["n"], column, r[column]))
                elif not r[column] or not close(float(r[column]), w[key]):
                    faults.append("%s iteration %s %s %r, %r in case.rec" % (where, w["n"], column, r[column], w[key]))
        checked += 1
    return checked


def check_pandas(stem, faults):
    import pandas
    for name, heading in HEADINGS.items():
        frame = pandas.read_csv("%s-%s.csv" % (stem, name))
        _, rows = read_table(stem, name)
        if list(frame.columns) != heading:
            faults.append("pandas %s: columns %r" % (name, list(frame.columns)))
        if len(frame) != len(rows):
            faults.append("pandas %s: %d rows, %d with csv" % (name, len(frame), len(rows)))
        for column in heading:
            if column in TEXT or frame[column].isna().all():
                continue
            if frame[column].dtype.kind not in "if":
                faults.append("pandas %s: column %s is %s" % (name, column, frame[column].dtype))
        if len(frame) and frame["Gauge"].astype(str).str.strip().ne(frame["Gauge"].astype(str)).any():
            faults.append("pandas %s: padded gauge names" % name)


def main(args):
    use_pandas = args[:1] == ["--pandas"]
    if use_pandas:
        args = args[1:]
    faults = []
    checked = check(args[0], args[1], faults)
    if use_pandas:
        check_pandas(args[0], faults)
    for fault in faults:
        print(fault)
    print("%d wells checked" % checked)
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
