/*
 * Checks ServiceCipher, a static AES-256 CFB128 wrapper: Run enciphers or deciphers with a key and
 * IV given per call, while SetKey installs one shared key that EncipherBytes, DecipherBytes and
 * EncipherText then use. EncipherText turns text into Base64 of its enciphered UTF-8 bytes, and
 * PercentEncoded escapes that Base64 for a URL. Because the installed key is shared by every test,
 * cleanup clears it after each test function so the next starts with no key.
 */
#include "common/qt/online/service_cipher.h"

#include <QRegularExpression>
#include <QtTest>

namespace
{
// The published AES-256 CFB128 example (NIST SP 800-38A, F.3.17).
const QByteArray kKey = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QByteArray kPlain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                              "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const QByteArray kCipher = QByteArray::fromHex("dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
                                               "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
} // namespace

class TestServiceCipher : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after every test function, so a key installed by one test never leaks into
    // the next.
    void cleanup() { ServiceCipher::ClearKey(); }

    void knownAnswer()
    {
        // The last argument picks the direction: true enciphers, false deciphers.
        QCOMPARE(ServiceCipher::Run(kPlain, kKey, kIv, true), kCipher);
        QCOMPARE(ServiceCipher::Run(kCipher, kKey, kIv, false), kPlain);
        // A partial last block: no padding, the stream's prefix.
        QCOMPARE(ServiceCipher::Run(kPlain.left(37), kKey, kIv, true), kCipher.left(37));
        QVERIFY(ServiceCipher::SetKey(kKey, kIv));
        // With the same key and IV installed, EncipherBytes matches Run, so each call starts the
        // stream again from the installed IV.
        QCOMPARE(ServiceCipher::EncipherBytes(kPlain), kCipher);
    }

    void keySizesAreChecked()
    {
        QVERIFY(!ServiceCipher::SetKey(kKey.left(31), kIv));
        QVERIFY(!ServiceCipher::SetKey(kKey, kIv.left(15)));
        QVERIFY(!ServiceCipher::HasKey());
    }

    void texts_data()
    {
        // Two rows run texts once with no key and once with the example key installed.
        QTest::addColumn<bool>("withKey");
        QTest::newRow("no key in the program") << false;
        QTest::newRow("an installed key") << true;
    }
    void texts()
    {
        QFETCH(bool, withKey);
        if (withKey)
            QVERIFY(ServiceCipher::SetKey(kKey, kIv));
        const QString text = "version=200\nos=lin\nmac=\n";
        // Equal texts, equal output: nothing carries over between messages.
        QCOMPARE(ServiceCipher::EncipherText(text), ServiceCipher::EncipherText(text));
        for (int n : {0, 1, 2, 3, 4, 5, 16, 17, 100}) {
            const QString plain(n, QChar('x'));
            const QString out = ServiceCipher::EncipherText(plain);
            // The output is Base64 of n bytes with no cipher padding, so its length is 4 * ceil(n
            // / 3): n = 17 gives 4 * 6 = 24 characters, and n = 0 gives an empty string.
            QCOMPARE(out.size(), 4 * ((n + 2) / 3));
            QVERIFY(!out.contains('\n'));
        }
        // Cut at U+0000.
        QCOMPARE(ServiceCipher::EncipherText(QString("ab") + QChar(0) + "cd"), ServiceCipher::EncipherText("ab"));
        // Multi-byte UTF-8 counts in bytes.
        QCOMPARE(ServiceCipher::EncipherText(QString::fromUtf8("é")).size(), 4);
        const QByteArray base64 = ServiceCipher::EncipherText(text).toLatin1();
        // Deciphering the Base64-decoded output gives back the UTF-8 bytes of the text.
        QCOMPARE(ServiceCipher::DecipherBytes(QByteArray::fromBase64(base64)), text.toUtf8());
        // With no key the cipher passes bytes through, so the output is plain Base64 of the UTF-8
        // text.
        if (!withKey)
            QCOMPARE(base64, text.toUtf8().toBase64());
        else
            QVERIFY(base64 != text.toUtf8().toBase64());
    }

    void rawRoundTrip()
    {
        QVERIFY(ServiceCipher::SetKey(kKey, kIv));
        QByteArray bytes;
        for (int i = 0; i < 1000; ++i)
            bytes.append(char(i % 7 == 0 ? 0 : i * 37));
        const QByteArray enciphered = ServiceCipher::EncipherBytes(bytes);
        QCOMPARE(enciphered.size(), bytes.size());
        QVERIFY(enciphered != bytes);
        QCOMPARE(ServiceCipher::DecipherBytes(enciphered), bytes);
        // An empty input stays empty.
        QCOMPARE(ServiceCipher::EncipherBytes(QByteArray()), QByteArray());
    }

    void percentEncoding()
    {
        QVERIFY(ServiceCipher::SetKey(kKey, kIv));
        // Only letters, digits and the escapes of '+', '/' and '=' may appear, so every Base64
        // symbol outside the alphanumerics must be escaped.
        static const QRegularExpression allowed("^([A-Za-z0-9]|%2B|%2F|%3D)*$");
        bool sawEscape = false;
        for (int n = 0; n < 64; ++n) {
            const QString base64 = ServiceCipher::EncipherText(QString(n, QChar('a' + n % 26)) + QString::number(n));
            const QString encoded = ServiceCipher::PercentEncoded(base64);
            QVERIFY2(allowed.match(encoded).hasMatch(), qPrintable(encoded));
            sawEscape = sawEscape || encoded.contains('%');
            // Undoing the percent escapes gives back the Base64 exactly.
            QCOMPARE(QUrl::fromPercentEncoding(encoded.toLatin1()), base64);
        }
        QVERIFY(sawEscape);
    }
};

QTEST_GUILESS_MAIN(TestServiceCipher)
#include "test_service_cipher.moc"
