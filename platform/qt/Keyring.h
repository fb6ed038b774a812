#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Secrets in the desktop's keyring, through the Secret Service (QtKeychain),
// under one service name. Each call answers later, on the event loop of the
// thread that made it, so a keyring that first asks the user to unlock it
// holds nothing up; no answer comes once context is gone. Nothing is ever
// kept anywhere else, not even when no keyring answers.
class TKeyring {
public:
    explicit TKeyring(QString service) : FService(std::move(service)) {}

    // available: a keyring answered; secret: what it holds under key, empty when nothing.
    using TReadDone = std::function<void(bool available, const QString& secret)>;
    void Read(const QString& key, QObject* context, TReadDone done) const;
    // Stores secret under key, or forgets what is there when secret is empty;
    // stored: the keyring took it.
    using TWriteDone = std::function<void(bool stored)>;
    void Write(const QString& key, const QString& secret, QObject* context, TWriteDone done) const;

private:
    QString FService;
};
