#pragma once

#include <QByteArray>
#include <QString>

// Field-hex form of a label text: every byte as "_" and two lowercase hex digits, so that
// a text can never be read by the printer as a command ("^XZ" in a product name stays data).
// Safe to call from any thread.

// The second step only: the bytes as they are.
QString zplHexEscape(const QByteArray &bytes);

// The text encoded in CP1251 first; a character the code page lacks becomes "?" (_3f).
QString zplHexEscapeCp1251(const QString &text);
