#pragma once

#include <QMap>
#include <QString>
#include <memory>

// Where passwords live: the desktop keyring, never the settings file.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // False when the store could not keep or give the value.
    virtual bool Write(QString const& key, QString const& value) = 0;
    virtual bool Read(QString const& key, QString& value) = 0;
    virtual void Remove(QString const& key) = 0;
};

// Kept in memory for the program's run only.
class MemorySecretStore : public SecretStore
{
public:
    bool Write(QString const& key, QString const& value) override;
    bool Read(QString const& key, QString& value) override;
    void Remove(QString const& key) override;

private:
    QMap<QString, QString> mValues;
};

// The desktop keyring (QtKeychain), under the program's service name.
class KeychainSecretStore : public SecretStore
{
public:
    bool Write(QString const& key, QString const& value) override;
    bool Read(QString const& key, QString& value) override;
    void Remove(QString const& key) override;
};

// The store of the gallery account: the keyring, with the run's memory behind it when the keyring
// fails. Tests install their own.
SecretStore& gallery_secret_store();
void set_gallery_secret_store(std::unique_ptr<SecretStore> store);

// The gallery password. A plain "gallery/password" left in the settings by an older version is
// moved into the store and removed from the settings on first use.
QString gallery_password();
void set_gallery_password(QString const& password);
