#pragma once

// The two searches of markers by creation period that the server client sends and the window
// waits for: the marker search of the print history (its result goes to the store's found
// markers) and the quarterly report (its records are handed over whole). The kind travels as
// an int through the signals and slots that carry it (searchFailed, fillingFinished and their
// slots), so the enumerators convert to int and keep the numbers those carry.
namespace SearchKind
{
enum Kind : int {
    Markers = 1,
    QuarterReport = 2,
};
} // namespace SearchKind
