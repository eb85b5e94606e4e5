#pragma once

#include <QObject>
#include <functional>

// Small QObjects whose only slot runs a stored function object, so that a signal given as text
// (SIGNAL(timeout())) can drive a closure. Each is made a child of its sender when the sender
// lives in the creating thread; otherwise it has no parent and deletes itself once the sender is
// destroyed. The slot runs in the connector's thread, as Qt delivers it.

// For signals without arguments, such as a timer's timeout().
class LambdaConnectorHelper : public QObject
{
    Q_OBJECT
public:
    LambdaConnectorHelper(QObject* sender, char const* signal, std::function<void()> function);

public slots:
    void trigger();

private:
    std::function<void()> mFunction;
};

// For signals with an int, such as a slider's valueChanged(int).
class LambdaConnectorHelperInt : public QObject
{
    Q_OBJECT
public:
    LambdaConnectorHelperInt(QObject* sender, char const* signal, std::function<void(int)> function);

public slots:
    void trigger(int value);

private:
    std::function<void(int)> mFunction;
};

// For signals with a double, such as a double spin box's valueChanged(double).
class LambdaConnectorHelperDouble : public QObject
{
    Q_OBJECT
public:
    LambdaConnectorHelperDouble(QObject* sender, char const* signal, std::function<void(double)> function);

public slots:
    void trigger(double value);

private:
    std::function<void(double)> mFunction;
};

// For signals with a bool.
class LambdaConnectorHelperBool : public QObject
{
    Q_OBJECT
public:
    LambdaConnectorHelperBool(QObject* sender, char const* signal, std::function<void(bool)> function);

public slots:
    void trigger(bool value);

private:
    std::function<void(bool)> mFunction;
};
