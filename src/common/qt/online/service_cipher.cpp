/*
 * Enciphers and deciphers service texts with one process-wide key and IV kept behind a mutex.
 * SetKey and ClearKey change that pair. EncipherBytes and DecipherBytes take a copy of the pair
 * under the lock, run AES over the copy without holding the lock, and then wipe the copy. When no
 * key is set they hand the bytes back unchanged. EncipherText cuts its text at the first zero byte
 * before enciphering and returns Base64, and PercentEncoded makes that Base64 fit into a URL.
 */
#include "common/qt/online/service_cipher.h"

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

namespace
{
// The single key and IV for the whole process; an empty key means none is installed.
struct KeyStore
{
    QMutex mutex;
    QByteArray key;
    QByteArray iv;
};

KeyStore& key_store()
{
    static KeyStore store;
    return store;
}

// Copies the pair under the lock so the cipher can run without holding it. Returns false when no
// key is set, which the callers take as passing the bytes through unchanged.
bool current_key(QByteArray& key, QByteArray& iv)
{
    KeyStore& store = key_store();
    QMutexLocker lock(&store.mutex);
    key = store.key;
    iv = store.iv;
    return !key.isEmpty();
}

void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}
} // namespace

bool ServiceCipher::SetKey(QByteArray const& key, QByteArray const& iv)
{
    // The sizes are checked before the lock is taken, so a refused key leaves the stored pair
    // exactly as it was.
    if (key.size() != kKeySize || iv.size() != kIvSize)
        return false;
    KeyStore& store = key_store();
    QMutexLocker lock(&store.mutex);
    store.key = key;
    store.iv = iv;
    return true;
}

void ServiceCipher::ClearKey()
{
    KeyStore& store = key_store();
    QMutexLocker lock(&store.mutex);
    wipe(store.key);
    wipe(store.iv);
}

bool ServiceCipher::HasKey()
{
    KeyStore& store = key_store();
    QMutexLocker lock(&store.mutex);
    return !store.key.isEmpty();
}

QByteArray ServiceCipher::Run(QByteArray const& bytes, QByteArray const& key, QByteArray const& iv, bool encipher)
{
    // Returns an empty array for empty input or for a key or IV of the wrong size. CFB needs no
    // padding, so otherwise the output has exactly the input's length: 5 bytes in give 5 bytes
    // out.
    if (bytes.isEmpty() || key.size() != kKeySize || iv.size() != kIvSize)
        return QByteArray();
    QByteArray out(bytes.size(), '\0');
    const auto* k = reinterpret_cast<const CryptoPP::byte*>(key.constData());
    const auto* v = reinterpret_cast<const CryptoPP::byte*>(iv.constData());
    const auto* in = reinterpret_cast<const CryptoPP::byte*>(bytes.constData());
    auto* o = reinterpret_cast<CryptoPP::byte*>(out.data());
    // A fresh cipher per message, started from the IV; CFB with full-block feedback.
    if (encipher) {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cipher(k, size_t(key.size()), v, 16);
        cipher.ProcessData(o, in, size_t(bytes.size()));
    } else {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cipher(k, size_t(key.size()), v, 16);
        cipher.ProcessData(o, in, size_t(bytes.size()));
    }
    return out;
}

QString ServiceCipher::EncipherText(QString const& text)
{
    QByteArray bytes = text.toUtf8();
    // Example: "ab", then U+0000, then "cd" enciphers only "ab". With no key the result is the
    // plain Base64 of "ab", which is "YWI=".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(EncipherBytes(bytes).toBase64());
}

QByteArray ServiceCipher::EncipherBytes(QByteArray const& bytes)
{
    QByteArray key, iv;
    if (!current_key(key, iv))
        return bytes;
    QByteArray out = Run(bytes, key, iv, true);
    wipe(key);
    wipe(iv);
    return out;
}

QByteArray ServiceCipher::DecipherBytes(QByteArray const& bytes)
{
    QByteArray key, iv;
    if (!current_key(key, iv))
        return bytes;
    QByteArray out = Run(bytes, key, iv, false);
    wipe(key);
    wipe(iv);
    return out;
}

QString ServiceCipher::PercentEncoded(QString const& base64)
{
    // Example: "ab+/=" becomes "ab%2B%2F%3D"; letters and digits pass through unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(base64));
}
