/*
 * Turns a service's reply body into text, then separates a leading asterisk marker from it to
 * choose which message box shows the rest.
 */
#include "common/qt/online/service_message.h"

#include "common/qt/widgets/message_helpers.h"

#include <QRegularExpression>

QString service_reply_text(QByteArray const& body)
{
    // Everything from the first zero byte on is dropped: "ok", then 0, then "junk" gives "ok". A
    // body with no zero byte is decoded whole.
    const int zero = body.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? body.left(zero) : body);
}

ServiceMessage parse_service_message(QString const& text)
{
    // The match takes at most four stars, so "*****x" gives information with the text "*x". A
    // single "*" does not match and stays in the text.
    static const QRegularExpression marker("^(\\*{2,4})");
    const QRegularExpressionMatch match = marker.match(text);
    ServiceMessage message;
    QString rest = text;
    if (match.hasMatch()) {
        const int stars = match.capturedLength(1);
        message.level = stars == 2 ? ServiceMessage::ERROR : stars == 3 ? ServiceMessage::WARNING : ServiceMessage::INFO;
        rest.remove(0, match.capturedLength(0));
    }
    message.text = rest.trimmed();
    return message;
}

void show_service_message(QString const& text)
{
    const ServiceMessage message = parse_service_message(text);
    switch (message.level) {
    case ServiceMessage::ERROR:
        show_error(message.text);
        break;
    case ServiceMessage::WARNING:
        show_warning(message.text);
        break;
    case ServiceMessage::INFO:
        show_info(message.text);
        break;
    }
}
