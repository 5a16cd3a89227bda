// The cases the driver refuses before writing anything (one console line each, the run goes
// on): names that could not come back whole through currentw.lst and the case path, and case
// paths holding the Windows command interpreter's syntax.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calrun {

// Why a gauge or well name cannot come back whole from currentw.lst ("holds a blank", "is
// longer than 79 characters", ...), or nothing.
std::optional<std::string> name_fault(std::string_view name);

// Why the case of well `well` of gauge `gauge`, at `full_path`, is refused ("gauge name holds a
// comma", "case directory path is longer than 100 characters"), or nothing.
std::optional<std::string> case_fault(std::string_view gauge, std::string_view well,
                                      std::string_view full_path);

// Characters the Windows command interpreter reads as its own syntax: & | < > ^ % ".
bool holds_interpreter_syntax(std::string_view path);

}  // namespace calrun
