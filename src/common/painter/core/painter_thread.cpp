#include "common/painter/core/painter_thread.h"

#include "common/painter/core/painter.h"
#include "halvane/painter_halvane.h"

#include <QMutexLocker>

PainterThread::PainterThread(QObject* parent)
    : QThread(parent)
{}

PainterThread::~PainterThread()
{
    if (!mpPainter)
        return;
    wait();
    mTearDown = true;
    start(QThread::InheritPriority);
    wait();
}

std::unique_ptr<Painter> PainterThread::CreatePainter()
{
    return std::make_unique<PainterHalvane>(nullptr);
}

void PainterThread::run()
{
    if (mTearDown) {
        mpPainter.reset();
        return;
    }
    if (!mpPainter)
        mpPainter = CreatePainter();
    {
        QMutexLocker lock(mMutex.GetMutex());
        mWaitCondition.wakeAll();
    }
    exec();
}
