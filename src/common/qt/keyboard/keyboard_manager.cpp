#include "common/qt/keyboard/keyboard_manager.h"

KeyboardManager::KeyboardManager(PainterQtInterface* painter, QObject* parent)
    : QObject(parent)
    , mpPainter(painter)
{}

bool KeyboardManager::OnKeyPress(QKeyEvent*)
{
    return false;
}

bool KeyboardManager::OnKeyRelease(QKeyEvent*)
{
    return false;
}
