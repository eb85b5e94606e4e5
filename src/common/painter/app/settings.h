#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

// The settings store: the platform's native store in user scope under the organisation and
// application names, made as a short-lived local wherever a setting is read or written. Every key
// that has a built-in default has it in one table, which value() consults, so readers never repeat
// a default. Widget-free: the framework reads its settings through it too.
//
// On INI-style stores (Linux, or an INI format) the group "general" is the root group.
class Settings : public QSettings
{
public:
    Settings();
    ~Settings() override;

    // Begins the group that StoredGroupName gives for the name.
    void beginGroup(QString const& group);

    // "general" in any letter case becomes the root group on INI-style stores; other names stay.
    QString StoredGroupName(QString const& group) const;
    // The current group as the table of defaults names it: the root is "general" on INI-style
    // stores.
    QString DefaultsGroupName() const;
    // The table's text for the group and key; empty when the table has none.
    static QString DefaultText(QString const& group, QString const& key);

    // The stored value of the key in the current group; else the table's default (as text) when
    // it has a non-empty one; else the caller's default.
    QVariant value(QString const& key, QVariant const& defaultValue = QVariant()) const;

    // Stored settings are outside input: an integer read through here is never out of range.
    // A value that is no integer gives the table's default (else fallback); an integer outside
    // minimum..maximum, however large, gives the nearer bound.
    int ReadInt(QString const& key, int minimum, int maximum, int fallback) const;
    // The same for a real number: always finite and within minimum..maximum. A value that is no
    // number (not-a-number included) gives fallback; an absent one the table's default (else
    // fallback); one outside the range, infinities included, the nearer bound.
    double ReadReal(QString const& key, double minimum, double maximum, double fallback) const;

private:
    bool IsIniStyle() const;
};
