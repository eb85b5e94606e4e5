/*
 * Keeps the gallery password outside the settings file. gallery_secret_store lazily creates a
 * store that writes to memory and the system keyring and reads memory first, so a value written
 * this run stays readable even when the keyring fails. Keyring calls block in a local event loop
 * until their job ends.
 */
#include "common/qt/online/secret_store.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"

#include <QEventLoop>
#include <qt5keychain/keychain.h>

namespace
{
// The keyring first; when it fails, the value lasts for this run only.
class KeyringWithMemory : public SecretStore
{
public:
    bool Write(QString const& key, QString const& value) override
    {
        mMemory.Write(key, value);
        mKeyring.Write(key, value);
        // Success is reported whatever the keyring answered, because the memory copy already holds
        // the value.
        return true;
    }
    bool Read(QString const& key, QString& value) override
    {
        if (mMemory.Read(key, value))
            return true;
        return mKeyring.Read(key, value);
    }
    void Remove(QString const& key) override
    {
        mMemory.Remove(key);
        mKeyring.Remove(key);
    }

private:
    KeychainSecretStore mKeyring;
    MemorySecretStore mMemory;
};

std::unique_ptr<SecretStore>& store_slot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

QString service_name()
{
    return app_name_lower();
}

const QString kPasswordKey = "gallery/password";

// Runs a keyring job to its end.
bool run_job(QKeychain::Job& job)
{
    // The job lives on the caller's stack, so QKeychain must not delete it when it finishes.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input is held back, but timers and network replies are still delivered while waiting.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return job.error() == QKeychain::NoError;
}
} // namespace

bool MemorySecretStore::Write(QString const& key, QString const& value)
{
    mValues[key] = value;
    return true;
}

bool MemorySecretStore::Read(QString const& key, QString& value)
{
    // Absent and empty are told apart: an empty stored value still answers true.
    if (!mValues.contains(key))
        return false;
    value = mValues.value(key);
    return true;
}

void MemorySecretStore::Remove(QString const& key)
{
    mValues.remove(key);
}

bool KeychainSecretStore::Write(QString const& key, QString const& value)
{
    QKeychain::WritePasswordJob job(service_name());
    job.setKey(key);
    job.setTextData(value);
    return run_job(job);
}

bool KeychainSecretStore::Read(QString const& key, QString& value)
{
    QKeychain::ReadPasswordJob job(service_name());
    job.setKey(key);
    // On failure, value is left as it was.
    if (!run_job(job))
        return false;
    value = job.textData();
    return true;
}

void KeychainSecretStore::Remove(QString const& key)
{
    QKeychain::DeletePasswordJob job(service_name());
    job.setKey(key);
    run_job(job);
}

SecretStore& gallery_secret_store()
{
    if (!store_slot())
        store_slot() = std::make_unique<KeyringWithMemory>();
    return *store_slot();
}

void set_gallery_secret_store(std::unique_ptr<SecretStore> store)
{
    // Passing null makes the next gallery_secret_store call build the default store again.
    store_slot() = std::move(store);
}

QString gallery_password()
{
    SecretStore& store = gallery_secret_store();
    Settings settings;
    // A password left in the settings is moved into the store and removed from the settings, so
    // this happens once.
    if (settings.contains(kPasswordKey)) {
        const QString old = settings.value(kPasswordKey).toString();
        settings.remove(kPasswordKey);
        store.Write(kPasswordKey, old);
    }
    QString value;
    return store.Read(kPasswordKey, value) ? value : QString();
}

void set_gallery_password(QString const& password)
{
    Settings().remove(kPasswordKey);
    gallery_secret_store().Write(kPasswordKey, password);
}
