#include "platform/qt/Keyring.h"

#include <qt6keychain/keychain.h>

namespace {

// The jobs delete themselves once they have answered. An insecure fallback
// (the secret in a plain settings file) is never allowed.
template <class TJob>
TJob* MakeJob(const QString& service, const QString& key)
{
    auto* job = new TJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

void TKeyring::Read(const QString& key, QObject* context, TReadDone done) const
{
    auto* job = MakeJob<QKeychain::ReadPasswordJob>(FService, key);
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job* finished) {
        const auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        switch (read->error()) {
        case QKeychain::NoError:
            done(true, read->textData());
            break;
        case QKeychain::EntryNotFound:
            done(true, {});
            break;
        default:
            done(false, {});
        }
    });
    job->start();
}

void TKeyring::Write(const QString& key, const QString& secret, QObject* context, TWriteDone done) const
{
    QKeychain::Job* job = nullptr;
    if (secret.isEmpty()) {
        job = MakeJob<QKeychain::DeletePasswordJob>(FService, key);
    } else {
        auto* write = MakeJob<QKeychain::WritePasswordJob>(FService, key);
        write->setTextData(secret);
        job = write;
    }
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done), forget = secret.isEmpty()](
                                                                   QKeychain::Job* finished) {
        // Forgetting what was never stored has forgotten it.
        const QKeychain::Error error = finished->error();
        done(error == QKeychain::NoError || (forget && error == QKeychain::EntryNotFound));
    });
    job->start();
}
