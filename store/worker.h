#pragma once

#include <QList>
#include <QObject>

#include "store/specification.h"

// Replaces the specifications table with a downloaded list, in a thread of its own.
//
// Threads: built on the GUI thread, moved to a fresh thread whose started() signal runs
// addSpecificationListToDB once; that slot uses only a connection it opens itself in
// that thread. finished() is emitted from the worker's thread in every case.
class Worker : public QObject
{
    Q_OBJECT

public:
    explicit Worker(QList<Specification> list);

signals:
    void finished();

public slots:
    void addSpecificationListToDB();

private:
    QList<Specification> m_list;
};
