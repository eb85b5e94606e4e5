#pragma once

#include <QObject>

class PainterQtInterface;
class QKeyEvent;

// The keyboard actions and their shortcuts. So far it handles no key: the menu actions keep the
// shortcuts they were given.
class KeyboardManager : public QObject
{
    Q_OBJECT
public:
    explicit KeyboardManager(PainterQtInterface* painter, QObject* parent = nullptr);

    // True when the key was consumed.
    bool OnKeyPress(QKeyEvent* event);
    bool OnKeyRelease(QKeyEvent* event);

private:
    PainterQtInterface* mpPainter;
};
