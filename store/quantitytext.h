#pragma once

#include <QString>
#include <QVariant>

// The quantity per unit as text, the one form that the label line, the stored marker and
// the published marker all use: the value the QR record holds (single precision) with at
// most three decimals, trailing zeros dropped, never an exponent: 1.5, 12, 1234.567,
// 1000000. Any thread.
QString quantityText(double quantity);

// A quantityPerUnit value read from the store: a number in the form above, anything else
// (NULL, text the column kept as text) as it stands.
QString quantityText(const QVariant &storedValue);
