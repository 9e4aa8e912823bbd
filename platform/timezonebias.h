#pragma once

#include <QTimeZone>

#include <optional>

// The time-zone "bias" as the server expects it: minutes WEST of UTC of a zone's standard (non-daylight) offset,
// so that UTC = local standard time + bias. Moscow gives -180, New York 300, UTC 0.
namespace TimeZoneBias
{

// The bias of `zone` at the present date (offsets change in history); nothing for an invalid zone.
std::optional<int> of(const QTimeZone &zone);

// The bias of the system's time zone (TZ, else the system setting).
std::optional<int> system();

} // namespace TimeZoneBias
