#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QWidget;

// The application object that also keeps a second copy of the program from running for the same user.
//
// The first process to start (the primary) takes an exclusive lock and listens on a local socket; any later start
// finds the lock taken, reports isRunning() and hands its message to the primary with sendMessage(). The lock is a
// kernel file lock, so it vanishes with its process however that process ends; a socket file left by a crashed
// primary is found dead and replaced by the next primary.
//
// Lock and socket live in the temporary folder (TMPDIR) under a name derived from the organisation and application
// names and the user id; set those names before constructing the object.
//
// All members are for the GUI thread.
class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv);
    ~SingleApplication() override;

    // True when another instance was already running when this object was built.
    bool isRunning() const;

    // Hands `message` to the running instance. True only when that instance received it and acknowledged it within
    // `timeout` milliseconds (negative: no limit). Blocks the calling thread meanwhile. False in the primary.
    bool sendMessage(const QString &message, int timeout = 5000);

    // The window brought to the front (shown, restored, raised and activated) whenever a message arrives. A message
    // that arrived before any window was set is applied once one is.
    void setActivationWindow(QWidget *window);
    QWidget *activationWindow() const;

    // The socket path this user's instances meet on; a lock file of the same name plus ".lock" sits beside it.
    static QString serverPath();

signals:
    void messageReceived(const QString &message);

private:
    void becomePrimaryOrSecondary();
    void acceptConnection();
    void readMessage(QLocalSocket *socket);
    void activateWindow();

    int m_lockFd = -1; // held by the primary for its whole life
    QLocalServer *m_server = nullptr;
    QPointer<QWidget> m_activationWindow;
    bool m_activationPending = false;
};
