#pragma once

#include <QMap>
#include <QString>

// The record a print run hands to the store for one label: every field the print form and the
// label job fill in, for product 7 at 2.5 кг a unit, batch B-17, no specification. Tests and
// benchmarks start from it and change only what they look at.
QMap<QString, QString> printedRecord(const QString &uid, qint64 dateOfCreation = 1700000000,
                                     const QString &clientId = QStringLiteral("700123"));
