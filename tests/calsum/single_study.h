// A study of one gauge G01 with one well W01 (nrow 2, ndm 1, nper 1, nadj 2), whose outputs are
// written out below by hand, record by record.
#pragma once

#include <string>
#include <string_view>

#include "workspace.h"

namespace calsum_test {

// Writes the name file at `name_file` and every input of the study.
void write_single_study(workspace& ws, const std::string& name_file);

inline const std::string kStudyHeader =
    "Gauge,Well,ObsNum,Duration,PeriodNum,Phi,Phi_wl,Phi_p,Parameters \r\n";
// The summary row in its three pieces.
inline const std::string kSingleRowStart =
    "G01                 ,W01                 ,    3,    2,    1,     1.500,     1.000,     0.500";
inline const std::string kSingleRowValues = ",   0.50000,   2.00000";
inline const std::string kSingleRowEnd = " \r\n";
inline const std::string kSingleStudySummary =
    kStudyHeader + kSingleRowStart + kSingleRowValues + kSingleRowEnd;

// The case summary of the study given as study.nam, one string per record (CR LF included).
inline const char* const kSingleCaseSummary[] = {
    " **Names,,,,,,,,,,,,,\r\n",
    " Name file, Gauge Name, Well Name\r\n",
    " study,G01,W01\r\n",
    " **Numbers\r\n",
    " No. of obs, No. of WL, No. of Periods, Phi\r\n",
    "           3 ,           2 ,           1 ,   1.500000    \r\n",
    " **Parameters\r\n",
    " Parameter, Current Value, Sensitivity, Rel. Sens\r\n",
    " dm00001,  0.5000000     ,   1.000000     ,  0.5000000    \r\n",
    " beta,   2.000000     ,  0.2500000     ,  0.5000000    \r\n",
    " **WL Values\r\n",
    "        Date, Month, Precip, Rec, DM, Measured, Modelled, Res, Weight, Weight*Measured, "
    "Weight*Modelled, Weight*Res \r\n",
    "    1, 1,0.00000,0.00000,0.10000,   1.500,   1.400,   0.100,     1.00000,     1.50000,"
    "     1.40000,     0.10000 \r\n",
    "    2, 1,1.00000,0.05000,0.10000,   1.250,   1.300,  -0.050,     1.00000,     1.25000,"
    "     1.30000,    -0.05000 \r\n",
    " **Period P Values\r\n",
    "  Obs Name, Measured, Modelled, Res, Weight, Weight*Measured, Weight*Modelled, Weight*Res "
    "\r\n",
    "o00003,   1.000,   0.900,   0.100,     0.50000,     0.50000,     0.45000,     0.05000 \r\n",
};

// The first `records` records of kSingleCaseSummary.
std::string single_case_summary(std::size_t records);

}  // namespace calsum_test
