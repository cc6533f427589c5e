#pragma once
// The Linux status record as this layer's EntryStatus; shared by the files
// that call stat in its forms. Inside src/platform only.

#include "platform/file_identity.h"

#include <sys/stat.h>

namespace plx_platform::detail {

double seconds_of(const struct timespec& ts);
EntryStatus status_from(const struct stat& st);

}  // namespace plx_platform::detail
