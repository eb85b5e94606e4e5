#pragma once

#include <QByteArray>
#include <QString>

// The enciphering of request texts and of the gallery configuration: AES-256 in CFB mode with
// 128-bit segments and no padding, started afresh from the IV for every message.
//
// The program carries no key: the requests go over https, which protects them in transit, so a
// key compiled into every copy would add nothing but a secret that is not one. Without a key the
// text form is the Base64 of the plain UTF-8 bytes and the raw forms are the bytes unchanged. An
// installation (or a test) that shares a key with its service installs it with SetKey. Key
// material is never logged, shown or put into an error text.
class ServiceCipher
{
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;

    // False, and the state unchanged, unless key and iv have exactly the sizes above.
    static bool SetKey(QByteArray const& key, QByteArray const& iv);
    static void ClearKey();
    static bool HasKey();

    // Base64 (one line, "=" padded) of the enciphered UTF-8 bytes of text up to its first U+0000.
    static QString EncipherText(QString const& text);
    static QByteArray EncipherBytes(QByteArray const& bytes);
    static QByteArray DecipherBytes(QByteArray const& bytes);

    // Qt's URL percent-encoding: of the Base64 alphabet only "+", "/" and "=" change.
    static QString PercentEncoded(QString const& base64);

    // The cipher itself over an explicit key and IV (both of the sizes above).
    static QByteArray Run(QByteArray const& bytes, QByteArray const& key, QByteArray const& iv, bool encipher);
};
