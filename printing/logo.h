#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The logo bitmap (WBMP, one bit per pixel) read once from the work directory.
// A missing, unreadable or malformed file leaves an empty logo and is not reported.
// Threads: instance() is created on first use and then only read.
class Logo : public QObject
{
    Q_OBJECT

public:
    // The process-wide logo: the work directory followed by the setting logoFile.
    static Logo *instance();

    // Reads the file at `path`.
    explicit Logo(const QString &path, QObject *parent = nullptr);

    int bytesPerRow() const { return m_rowBytes; }
    int height() const { return m_rows; }
    // bytesPerRow() * height() bytes; empty when there is no logo.
    const QByteArray &bitmap() const { return m_bits; }

    // Larger sides than any label printer could print are taken for a damaged file.
    static constexpr quint32 kMaxSide = 8192;

private:
    int m_rowBytes = 0;
    int m_rows = 0;
    QByteArray m_bits;
};
