#pragma once

#include <QObject>
#include <QString>
#include <QtTest>

#include <functional>

// Finding a form's widget by its object name, for tests and the program drivers. A missing
// child is reported with its name and type, and a stand-in of the type comes back in its place,
// so that the caller's next line cannot crash the process: the test fails with the name, and the
// test functions after it still run. Stand-ins live to the end of the process (only a failing
// run makes any). GUI thread only.
namespace RequireChild
{

// The child `name` of `parent`, or a stand-in after `missing` was told what is missing.
template <typename T>
T *orStandIn(const QObject *parent, const QString &name, const std::function<void(const QString &)> &missing)
{
    if (parent) {
        if (T *found = parent->findChild<T *>(name))
            return found;
    }
    missing(QStringLiteral("no %1 \"%2\" in %3 \"%4\"")
                .arg(QLatin1String(T::staticMetaObject.className()), name,
                     parent ? QLatin1String(parent->metaObject()->className()) : QLatin1String("nothing"),
                     parent ? parent->objectName() : QString()));
    return new T;
}

} // namespace RequireChild

// The child `name` of `parent`; fails the running test with the missing name when there is none.
template <typename T = QObject> T *requireChild(const QObject *parent, const QString &name)
{
    return RequireChild::orStandIn<T>(
        parent, name, [](const QString &message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); });
}

template <typename T = QObject> T *requireChild(const QObject &parent, const QString &name)
{
    return requireChild<T>(&parent, name);
}
