#pragma once

#include <QByteArray>
#include <QString>

struct ServiceMessage
{
    enum Level
    {
        INFO,
        WARNING,
        ERROR,
    };
    Level level = INFO;
    QString text;
};

// A reply body as text: UTF-8 up to its first zero byte.
QString service_reply_text(QByteArray const& body);
// A service's message: a lead of two to four asterisks picks the level ("**" error, "***"
// warning, "****" or none information) and is removed; the rest is trimmed.
ServiceMessage parse_service_message(QString const& text);
// Shows it in the message box of its level (plain text).
void show_service_message(QString const& text);
