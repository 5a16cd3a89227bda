// Placeholder bodies; the record library is being written.
#include "text_records.h"

namespace records {
void stop(const std::string& message) { throw stop_error(message); }
}  // namespace records
